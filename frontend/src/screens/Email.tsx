// A stand-in until the account branch brings this screen.
export function Email() {
  return <section class="screen" />;
}
