export function UpdateBanner() {
  return <div />;
}
