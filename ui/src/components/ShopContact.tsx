// The shop's contact block on print-outs: address, one contact line, tax number.
import type { ShopSettings } from "../lib/records";
import { cn } from "../lib/cn";

type Contact = Pick<ShopSettings, "address" | "phone" | "email" | "website" | "tax_id">;

/** The lines the block shows, in order; empty when there is nothing to show. */
export function shopContactLines(settings: Partial<Contact>): string[] {
  const contact = [settings.phone, settings.email, settings.website].filter((v) => !!v).join("  ·  ");
  return [settings.address ?? "", contact, settings.tax_id ?? ""].filter((line) => line !== "");
}

export function ShopContact({ settings, className }: { settings: Partial<Contact>; className?: string }) {
  const lines = shopContactLines(settings);
  if (lines.length === 0) return null;
  return (
    <div className={cn("text-xs leading-snug text-[oklch(44.6%_.03_256.802)]", className)}>
      {lines.map((line, i) => (
        <div key={i} className="whitespace-pre-line">
          {line}
        </div>
      ))}
    </div>
  );
}
