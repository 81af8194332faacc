// The Settings screen's appearance card: colour theme and display scale, kept per computer.
import type { ReactNode } from "react";
import { Minus, Monitor, Moon, Plus, RotateCcw, Sun } from "lucide-react";
import { Button, Card, CardContent, CardHeader, CardTitle, Label } from "../../components/ui";
import { useTheme, type ThemeMode } from "../../lib/theme";

const themeChoices: { value: ThemeMode; label: string; icon: ReactNode }[] = [
  { value: "light", label: "Light", icon: <Sun className="size-5" aria-hidden /> },
  { value: "dark", label: "Dark", icon: <Moon className="size-5" aria-hidden /> },
  { value: "system", label: "System", icon: <Monitor className="size-5" aria-hidden /> },
];

export function AppearanceCard() {
  const { theme, scale, setTheme, setScale } = useTheme();

  return (
    <Card className="mb-6">
      <CardHeader>
        <CardTitle>Appearance</CardTitle>
      </CardHeader>
      <CardContent className="space-y-5">
        <div>
          <Label>Theme</Label>
          <div className="grid grid-cols-3 gap-2">
            {themeChoices.map((c) => {
              const chosen = theme === c.value;
              return (
                <button
                  key={c.value}
                  type="button"
                  aria-pressed={chosen}
                  onClick={() => setTheme(c.value)}
                  className={
                    "flex flex-col items-center justify-center gap-1.5 rounded-lg border p-3 text-sm font-medium transition-colors " +
                    (chosen
                      ? "border-primary bg-primary/10 text-primary"
                      : "border-border text-foreground hover:bg-surface-muted")
                  }
                >
                  {c.icon}
                  {c.label}
                </button>
              );
            })}
          </div>
        </div>
        <div>
          <Label>Display size</Label>
          <div className="flex flex-wrap items-center gap-3">
            <Button
              variant="secondary"
              size="sm"
              aria-label="Smaller"
              disabled={scale <= 100}
              onClick={() => setScale(scale - 10)}
            >
              <Minus className="size-5" aria-hidden />
            </Button>
            <span className="w-16 text-center text-lg font-semibold tabular-nums" aria-live="polite">
              {scale}%
            </span>
            <Button
              variant="secondary"
              size="sm"
              aria-label="Larger"
              disabled={scale >= 200}
              onClick={() => setScale(scale + 10)}
            >
              <Plus className="size-5" aria-hidden />
            </Button>
            <Button variant="ghost" size="sm" disabled={scale === 100} onClick={() => setScale(100)}>
              <RotateCcw className="size-4" aria-hidden /> Reset
            </Button>
          </div>
          <p className="mt-2 text-sm text-muted-foreground">
            Make everything bigger or smaller — handy on small till screens or large monitors.
          </p>
        </div>
      </CardContent>
    </Card>
  );
}
