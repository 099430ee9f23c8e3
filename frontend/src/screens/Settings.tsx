// A stand-in until the account branch brings this screen.
export function Settings() {
  return <section class="screen" />;
}
