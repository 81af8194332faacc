// The command records the repair screens read and send, and the priorities they offer.
export type {
  Asset,
  AssetField,
  AssetType,
  Attachment,
  MessageEntry,
  NewDocument,
  NewDocumentItem,
  NewTicket,
  NotifyChannels,
  Signature,
  TicketEdit,
  TicketEvent,
  TicketStatus,
  TicketView,
} from "../../lib/records";
// The list rows as the shared repair list reads them.
export type { TicketSummary } from "../../lib/records";

export const PRIORITIES = [
  ["low", "Low"],
  ["normal", "Normal"],
  ["high", "High"],
  ["urgent", "Urgent"],
] as const;
