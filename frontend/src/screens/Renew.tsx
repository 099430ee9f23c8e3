// A stand-in until the account branch brings this screen.
export function Renew() {
  return <section class="screen" />;
}
