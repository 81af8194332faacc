// The Settings screen's shop-details card: name, country and currency, tax, the two sale rules,
// the expedited fee, the contact lines, the logo and the item nouns. Saved as one record.
import { useRef, useState, type ChangeEvent } from "react";
import { Check, ImageIcon } from "lucide-react";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { downscaleImage } from "../../lib/image";
import { toast } from "../../components/Toast";
import { Checkbox } from "../../components/Checkbox";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Label, Select, Textarea } from "../../components/ui";
import { Field } from "../../components/Field";
import { CountrySelect } from "../../components/CountrySelect";
import { applyCountryPreset } from "../../lib/countries";
import type { ShopForm } from "../setup/SetupWizard";
import { itemTerms } from "../../lib/itemTerms";

/** The stored fraction as the percentage shown in the field: at most two decimals. */
export function rateToPercent(rate: number): number {
  return Math.round(rate * 10000) / 100;
}

/** What a number field stores: the number, or 0 when the entry is empty or unreadable. */
export function readNumber(text: string): number {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

export function ShopDetailsCard() {
  const { settings, refresh } = useApp();
  const [form, setFormState] = useState<ShopForm>(() => ({ ...(settings as ShopForm) }));
  const [rateText, setRateText] = useState(() => String(rateToPercent(Number(settings.tax_rate) || 0)));
  const [feeText, setFeeText] = useState(() => String((settings as ShopForm).expedited_fee_amount ?? 0));
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const logoInput = useRef<HTMLInputElement>(null);

  const setForm = (next: ShopForm) => {
    setFormState(next);
    setSaved(false);
  };
  const set = <K extends keyof ShopForm>(key: K, value: ShopForm[K]) => setForm({ ...form, [key]: value });

  const taxWord = form.tax_label || "tax";
  const nounOne = itemTerms(form.trade_preset).item;
  const pluralPlaceholder = itemTerms(form.trade_preset, form.item_noun).items;
  const logo = typeof form.logo === "string" && form.logo.startsWith("data:image/") ? form.logo : "";

  const onLogoChosen = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      const dataUrl = await downscaleImage(file, 512, 0.9);
      setForm({ ...form, logo: dataUrl });
    } catch (err) {
      toast.error(err);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      await api.saveSettings(form);
      await refresh();
      setSaved(true);
    } catch (err) {
      toast.error(String(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card id="shop-details" className="mb-6 scroll-mt-24">
      <CardHeader>
        <CardTitle>Shop details</CardTitle>
      </CardHeader>
      <CardContent className="@container space-y-5">
        <Field label="Shop name">
          <Input id="shop-name" value={form.shop_name} onChange={(e) => set("shop_name", e.target.value)} />
        </Field>

        <div id="tax" className="grid scroll-mt-24 grid-cols-1 gap-4 @md:grid-cols-2">
          <Field label="Country">
            <CountrySelect
              id="shop-country"
              value={form.country}
              onChange={(preset) => {
                setForm(applyCountryPreset(form, preset));
                setRateText(String(rateToPercent(preset.tax_rate)));
              }}
            />
          </Field>
          <Field label="Currency symbol">
            <Input
              id="shop-currency-symbol"
              value={form.currency_symbol}
              onChange={(e) => set("currency_symbol", e.target.value)}
            />
          </Field>
        </div>

        <div className="grid grid-cols-1 gap-4 @md:grid-cols-2">
          <Field label="Tax label">
            <Input id="shop-tax-label" value={form.tax_label} onChange={(e) => set("tax_label", e.target.value)} />
          </Field>
          <Field label="Tax rate (%)">
            <Input
              id="shop-tax-rate"
              type="number"
              step={0.1}
              value={rateText}
              onChange={(e) => {
                setRateText(e.target.value);
                set("tax_rate", readNumber(e.target.value) / 100);
              }}
            />
          </Field>
        </div>

        <div>
          <Checkbox
            label={`Apply a discount before ${taxWord} (tax the discounted amount)`}
            checked={form.tax_after_discount}
            onChange={(e) => set("tax_after_discount", e.target.checked)}
          />
          <p className="mt-1 ml-[30px] text-sm text-muted-foreground">
            {`Off (default): ${taxWord} is calculated on the full price before any discount. Turn on if your rules tax the discounted total.`}
          </p>
        </div>

        <div>
          <Checkbox
            label="Prevent selling below zero stock"
            checked={form.prevent_oversell}
            onChange={(e) => set("prevent_oversell", e.target.checked)}
          />
          <p className="mt-1 ml-[30px] text-sm text-muted-foreground">
            Off (default): a sale can still go through when stock is short (the till shows a warning). Turn on to
            block any sale that would take a tracked item below zero.
          </p>
        </div>

        <section id="expedited-fee" className="scroll-mt-24 space-y-4 border-t border-border pt-5">
          <h4 className="font-medium">Expedited fee — added automatically when you bill an Urgent repair</h4>
          <Field label="Fee type">
            <Select
              id="shop-fee-mode"
              value={form.expedited_fee_mode}
              onChange={(e) => set("expedited_fee_mode", e.target.value)}
            >
              <option value="off">No expedited fee</option>
              <option value="flat">Flat amount</option>
              <option value="percent">Percentage of repair</option>
            </Select>
          </Field>
          {form.expedited_fee_mode !== "off" && (
            <>
              <div className="grid grid-cols-1 gap-4 @md:grid-cols-2">
                <Field
                  label={form.expedited_fee_mode === "percent" ? "Amount (%)" : `Amount (${form.currency_symbol})`}
                >
                  <Input
                    id="shop-fee-amount"
                    type="number"
                    step={0.01}
                    min={0}
                    value={feeText}
                    onChange={(e) => {
                      setFeeText(e.target.value);
                      set("expedited_fee_amount", readNumber(e.target.value));
                    }}
                  />
                </Field>
                <Field label="Label on the sale">
                  <Input
                    id="shop-fee-label"
                    value={form.expedited_fee_label}
                    onChange={(e) => set("expedited_fee_label", e.target.value)}
                  />
                </Field>
              </div>
              <Checkbox
                label={`Charge ${taxWord} on the expedited fee`}
                checked={form.expedited_fee_taxable}
                onChange={(e) => set("expedited_fee_taxable", e.target.checked)}
              />
            </>
          )}
        </section>

        <section className="space-y-4 border-t border-border pt-5">
          <h4 className="font-medium">Business contact — printed on invoices, quotes &amp; receipts</h4>
          <Field label="Address">
            <Textarea
              id="shop-address"
              className="min-h-16"
              value={form.address}
              onChange={(e) => set("address", e.target.value)}
            />
          </Field>
          <div className="grid grid-cols-1 gap-4 @md:grid-cols-2">
            <Field label="Phone">
              <Input id="shop-phone" value={form.phone} onChange={(e) => set("phone", e.target.value)} />
            </Field>
            <Field label="Email">
              <Input id="shop-email" value={form.email} onChange={(e) => set("email", e.target.value)} />
            </Field>
            <Field label="Website">
              <Input id="shop-website" value={form.website} onChange={(e) => set("website", e.target.value)} />
            </Field>
            <Field label="Tax / business no.">
              <Input id="shop-tax-id" value={form.tax_id} onChange={(e) => set("tax_id", e.target.value)} />
            </Field>
          </div>
        </section>

        <section id="logo" className="scroll-mt-24 border-t border-border pt-5">
          <Label>Logo</Label>
          <div className="flex items-center gap-3">
            {logo ? (
              <div className="flex h-14 max-w-[180px] items-center rounded-md bg-white p-1">
                <img src={logo} alt="Shop logo" className="h-full max-w-full object-contain" />
              </div>
            ) : (
              <div className="flex h-14 w-20 items-center justify-center rounded-md border-2 border-dashed border-border text-muted-foreground">
                <ImageIcon className="size-5" aria-hidden />
              </div>
            )}
            <input
              ref={logoInput}
              type="file"
              accept="image/*"
              className="hidden"
              tabIndex={-1}
              aria-hidden
              data-testid="logo-input"
              onChange={(e) => void onLogoChosen(e)}
            />
            <Button variant="secondary" size="sm" onClick={() => logoInput.current?.click()}>
              {logo ? "Change" : "Upload"}
            </Button>
            {logo && (
              <Button variant="ghost" size="sm" onClick={() => set("logo", "")}>
                Remove
              </Button>
            )}
          </div>
          <p className="mt-2 text-sm text-muted-foreground">
            Shown in the app and on printed tickets, quotes, invoices, and receipts. Save changes to apply.
          </p>
        </section>

        <section className="space-y-3 border-t border-border pt-5">
          <h4 className="font-medium">What you repair</h4>
          <p className="text-sm text-muted-foreground">
            {`The word the app uses for the thing customers bring in — shown on tickets, customer records and more. Leave blank to use your trade's default (${nounOne}).`}
          </p>
          <div className="grid grid-cols-1 gap-4 @md:grid-cols-2">
            <Field label="Singular">
              <Input
                id="shop-noun-one"
                placeholder={nounOne}
                value={form.item_noun}
                onChange={(e) => set("item_noun", e.target.value)}
              />
            </Field>
            <Field label="Plural">
              <Input
                id="shop-noun-many"
                placeholder={pluralPlaceholder}
                value={form.item_noun_plural}
                onChange={(e) => set("item_noun_plural", e.target.value)}
              />
            </Field>
          </div>
        </section>

        <div className="flex items-center gap-3 border-t border-border pt-5">
          <Button disabled={saving} onClick={() => void save()}>
            {saving ? "Saving…" : "Save changes"}
          </Button>
          {saved && (
            <span className="inline-flex items-center text-sm text-success" role="status">
              <Check className="size-4" aria-hidden /> Saved
            </span>
          )}
        </div>
      </CardContent>
    </Card>
  );
}
