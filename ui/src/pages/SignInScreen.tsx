export function SignInScreen() {
  return <div />;
}
