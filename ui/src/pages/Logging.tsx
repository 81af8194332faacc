export function Logging() {
  return <div />;
}
