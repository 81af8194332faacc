export function Dashboard() {
  return <div />;
}
