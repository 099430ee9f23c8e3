// A stand-in until the account branch brings this screen.
export function Apps() {
  return <section class="screen" />;
}
