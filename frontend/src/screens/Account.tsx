// A stand-in until the account branch brings this screen.
export function Account() {
  return <section class="screen" />;
}
