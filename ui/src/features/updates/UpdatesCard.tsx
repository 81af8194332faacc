// The Settings screen's updates card: the running version, a manual check and the install.
import { LoaderCircle, RefreshCw } from "lucide-react";
import { Button, Card, CardContent } from "../../components/ui";
import { getAppVersion, useUpdater, type UpdateStatus } from "../../lib/updater";
import { useLoad } from "../../lib/useLoad";

export function cardPhaseText(s: UpdateStatus): string {
  switch (s.phase) {
    case "idle":
      return "Keep the app current with the latest features and fixes.";
    case "checking":
      return "Checking for updates…";
    case "uptodate":
      return "You're on the latest version.";
    case "available":
      return `Version ${s.version} is available.`;
    case "downloading":
      return s.percent === undefined ? "Downloading…" : `Downloading — ${s.percent}%`;
    case "installing":
      return "Installing — the app will restart.";
    case "error":
      return s.error || "Something went wrong.";
  }
}

export function UpdatesCard() {
  const { state, checkNow, installNow } = useUpdater();
  const version = String(useLoad(() => getAppVersion(), [], "silent").data ?? "");

  const working = state.phase === "checking" || state.phase === "downloading" || state.phase === "installing";

  return (
    <Card className="mb-6">
      <CardContent className="flex flex-wrap items-center gap-3 pt-5">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-primary/10">
          {working ? (
            <LoaderCircle className="size-5 animate-spin text-primary" aria-hidden />
          ) : (
            <RefreshCw className="size-5 text-primary" aria-hidden />
          )}
        </div>
        <div className="min-w-40 flex-1">
          <div className="font-medium">{version ? `Tavrel v${version}` : "Tavrel"}</div>
          <div className="text-sm [overflow-wrap:anywhere] text-muted-foreground" aria-live="polite">
            {cardPhaseText(state)}
          </div>
        </div>
        {state.phase === "available" ? (
          <Button size="sm" onClick={() => void installNow()}>
            Update now
          </Button>
        ) : (
          <Button size="sm" variant="secondary" disabled={working} onClick={() => void checkNow(false)}>
            Check for updates
          </Button>
        )}
      </CardContent>
    </Card>
  );
}
