// A stand-in until the account branch brings this screen.
export function TgWait() {
  return <section class="screen" />;
}
