// How a sale's status and its tenders are named on the sales screens.
import type { BadgeTone } from "../../components/ui";

const statuses: Record<string, { label: string; tone: BadgeTone }> = {
  completed: { label: "Completed", tone: "success" },
  refunded: { label: "Refunded", tone: "warning" },
  void: { label: "Voided", tone: "danger" },
};

export function saleStatus(status: string): { label: string; tone: BadgeTone } {
  return Object.prototype.hasOwnProperty.call(statuses, status) ? statuses[status] : { label: status, tone: "neutral" };
}

const tenders: Record<string, string> = { cash: "Cash", card: "Card", bank: "Bank transfer", other: "Other" };

export function tenderLabel(method: string): string {
  return Object.prototype.hasOwnProperty.call(tenders, method) ? tenders[method] : method;
}
