// First-run set-up: shop name and country, trade, first user. Finishing saves the settings as
// complete, seeds the trade's item types, creates the owner and signs the owner in.
import { useEffect, useRef, useState } from "react";
import { ArrowLeft, ArrowRight, Check } from "lucide-react";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import type { ShopSettings } from "../../lib/records";
import { toast } from "../../components/Toast";
import { Button, Input, LogoMark } from "../../components/ui";
import { Field } from "../../components/Field";
import { CountrySelect } from "../../components/CountrySelect";
import { newShopCountry, presetOf } from "../../lib/countries";
import { formatPercent } from "../../lib/format";

/** The shop settings as the set-up and the shop-details card edit them: every field present. */
export type ShopForm = Required<ShopSettings>;

export const tradeChoices = [
  { id: "computer", label: "Computer / Phone", example: "laptops, phones, tablets" },
  { id: "footwear", label: "Footwear", example: "shoes, boots, bags" },
  { id: "motorcycle", label: "Motorcycle / Auto", example: "bikes, scooters, cars" },
  { id: "appliance", label: "Appliance", example: "whiteware, small appliances" },
  { id: "watch", label: "Watch / Jewellery", example: "watches, clocks, jewellery" },
  { id: "generic", label: "Other / General", example: "anything else" },
] as const;

export const stepTitles = ["Your shop", "Your trade", "First user"] as const;

/**
 * The line under the country list, e.g. "Sets your currency (GBP) and VAT rate (20%). …": the rate
 * as it will be stored, in the bills' own percent form ("17.5%", never rounded to a whole one).
 */
export function currencyLine(form: Pick<ShopForm, "currency" | "tax_label" | "tax_rate">): string {
  return `Sets your currency (${form.currency}) and ${form.tax_label} rate (${formatPercent(form.tax_rate)}). You can change these anytime in Settings.`;
}

/** Whether the current step is filled in, so Continue / Finish may be used. */
export function stepFilled(step: number, form: Pick<ShopForm, "shop_name" | "trade_preset">, ownerName: string): boolean {
  if (step === 0) return form.shop_name.trim() !== "";
  if (step === 1) return form.trade_preset !== "";
  return ownerName.trim() !== "";
}

export function SetupWizard() {
  const { settings, refresh, signIn } = useApp();
  const [step, setStep] = useState(0);
  const [busy, setBusy] = useState(false);
  // A new shop taxes discounts as its country does, from the country it starts in on.
  const [form, setForm] = useState<ShopForm>(() => {
    const start = { ...(settings as ShopForm) };
    const preset = presetOf(start.country);
    return preset ? { ...start, tax_after_discount: preset.tax_after_discount } : start;
  });
  const [ownerName, setOwnerName] = useState("");

  const chosenTrade = useRef<HTMLButtonElement>(null);

  // Each step puts the focus on its first control: the fields focus themselves as they appear;
  // the trade step has no field, so its chosen tile takes the focus, never the Continue button
  // (whose next Tab would leave the card).
  useEffect(() => {
    if (step === 1) chosenTrade.current?.focus();
  }, [step]);

  const last = step === stepTitles.length - 1;
  const filled = stepFilled(step, form, ownerName);

  const finish = async () => {
    setBusy(true);
    try {
      await api.saveSettings({ ...form, setup_complete: true });
      await api.seedTradePreset(form.trade_preset);
      const id: number = await api.createEmployee({ name: ownerName.trim(), role: "owner" });
      await refresh();
      const employee = await api.signInEmployee(id, null);
      signIn(employee);
    } catch (e) {
      // The sequence stops at the failing call; pressing Finish again runs it from the start.
      toast.error(String(e));
    } finally {
      setBusy(false);
    }
  };

  // Continue and Finish, from the buttons and from Enter in a field.
  const next = () => {
    if (!filled || busy) return;
    if (last) void finish();
    else setStep(step + 1);
  };

  return (
    <div className="flex min-h-full items-center justify-center bg-background p-6">
      <div className="w-full max-w-xl rounded-lg border border-border bg-surface shadow-sm">
        <div className="p-6 pb-4">
          <div className="flex items-center gap-3">
            <LogoMark className="size-10" />
            <div>
              <h1 className="text-xl font-semibold">Welcome — let’s set up</h1>
              <p className="text-sm text-muted-foreground">
                {`Step ${step + 1} of ${stepTitles.length}: ${stepTitles[step]}`}
              </p>
            </div>
          </div>
          <div className="mt-4 grid grid-cols-3 gap-2" aria-hidden>
            {stepTitles.map((t, i) => (
              <div key={t} className={"h-1.5 rounded-full " + (i <= step ? "bg-primary" : "bg-surface-muted")} />
            ))}
          </div>
        </div>

        <form
          className="px-6 pb-6"
          onSubmit={(e) => {
            e.preventDefault();
            next();
          }}
        >
          {step === 0 && (
            <div className="space-y-4">
              <Field label="Shop name">
                <Input
                  id="setup-shop-name"
                  autoFocus
                  value={form.shop_name}
                  placeholder="e.g. Corner Repairs"
                  onChange={(e) => setForm({ ...form, shop_name: e.target.value })}
                />
              </Field>
              <Field label="Country" hint={currencyLine(form)}>
                <CountrySelect
                  id="setup-country"
                  value={form.country}
                  onChange={(preset) => setForm(newShopCountry(form, preset))}
                />
              </Field>
              <p className="rounded-md border border-border bg-surface-muted p-3 text-sm text-muted-foreground">
                <span className="font-medium text-foreground">Bringing a shop back from a backup?</span> Finish this
                set-up, then restore the backup file under Settings → Data &amp; backups. The backup replaces everything
                set up here, its staff and settings included; you'll need its passphrase.
              </p>
            </div>
          )}

          {step === 1 && (
            <div className="space-y-4">
              <p className="text-sm text-muted-foreground">
                What kind of repair business do you run? This tailors the app's wording and sets up sensible defaults —
                you can customise everything later.
              </p>
              <div className="grid grid-cols-2 gap-3">
                {tradeChoices.map((t) => {
                  const chosen = form.trade_preset === t.id;
                  return (
                    <button
                      key={t.id}
                      ref={chosen ? chosenTrade : undefined}
                      type="button"
                      aria-pressed={chosen}
                      onClick={() => setForm({ ...form, trade_preset: t.id })}
                      className={
                        "rounded-lg border p-3 text-left transition-colors " +
                        (chosen ? "border-primary bg-primary/10" : "border-border hover:bg-surface-muted")
                      }
                    >
                      <div className={"font-medium " + (chosen ? "text-primary" : "")}>{t.label}</div>
                      <div className="text-sm text-muted-foreground">{t.example}</div>
                    </button>
                  );
                })}
              </div>
            </div>
          )}

          {step === 2 && (
            <div className="space-y-4">
              <p className="text-sm text-muted-foreground">
                Create the first user — the owner. You can add staff later.
              </p>
              <Field label="Your name">
                <Input
                  id="setup-owner-name"
                  autoFocus
                  value={ownerName}
                  placeholder="e.g. Sam Taylor"
                  onChange={(e) => setOwnerName(e.target.value)}
                />
              </Field>
            </div>
          )}

          <div className="mt-6 flex items-center justify-between gap-3">
            <Button variant="ghost" disabled={step === 0 || busy} onClick={() => setStep(step - 1)}>
              <ArrowLeft className="size-4" aria-hidden /> Back
            </Button>
            {last ? (
              <Button type="submit" disabled={!filled || busy}>
                <Check className="size-4" aria-hidden /> {busy ? "Setting up…" : "Finish setup"}
              </Button>
            ) : (
              <Button type="submit" disabled={!filled}>
                Continue <ArrowRight className="size-4" aria-hidden />
              </Button>
            )}
          </div>
        </form>
      </div>
    </div>
  );
}
