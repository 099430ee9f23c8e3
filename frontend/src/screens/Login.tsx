// A stand-in until the account branch brings this screen.
export function Login() {
  return <section class="screen" />;
}
