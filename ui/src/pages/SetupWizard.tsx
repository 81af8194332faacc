export function SetupWizard() {
  return <div />;
}
