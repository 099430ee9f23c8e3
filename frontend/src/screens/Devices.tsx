// A stand-in until the account branch brings this screen.
export function Devices() {
  return <section class="screen" />;
}
