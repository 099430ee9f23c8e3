// A stand-in until the account branch brings this screen.
export function EmailCode() {
  return <section class="screen" />;
}
