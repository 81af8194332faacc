// The command records the repair screens read and send, as the core writes them.
export type { TicketSummary } from "../../lib/types";

export interface TicketStatus {
  key: string;
  label: string;
  is_initial: boolean;
  is_ready: boolean;
  is_terminal: boolean;
  color: string;
}

export interface TicketEvent {
  kind: string;
  from_status: string | null;
  to_status: string | null;
  note: string | null;
  employee_name: string | null;
  created_at: string;
}

/** A custom-field value map of an item: key to value (the editors only ever store texts). */
export type FieldValues = Record<string, unknown>;

export interface TicketView {
  id: number;
  number: number;
  status_key: string;
  status_label: string;
  status_color: string;
  priority: string;
  reported_fault: string | null;
  diagnosis: string | null;
  promised_at: string | null;
  created_at: string;
  closed_at: string | null;
  customer_id: number;
  customer_name: string;
  customer_phone: string | null;
  customer_email: string | null;
  asset_id: number | null;
  asset_name: string | null;
  asset_type_label: string | null;
  asset_fields: FieldValues | null;
  assigned_employee_id: number | null;
  assigned_name: string | null;
  events: TicketEvent[];
}

export interface NewTicket {
  customer_id: number;
  asset_id: number | null;
  reported_fault: string | null;
  priority: string;
  assigned_employee_id: number | null;
  promised_at: string | null;
  created_by: number | null;
}

export interface TicketEdit {
  reported_fault: string | null;
  diagnosis: string | null;
  priority: string;
  assigned_employee_id: number | null;
  promised_at: string | null;
}

export interface AssetField {
  key: string;
  label: string;
  field_type: string;
  options: unknown;
  required: boolean;
}

export interface AssetType {
  id: number;
  key: string;
  label: string;
  fields: AssetField[];
}

export interface Asset {
  id: number;
  customer_id: number;
  asset_type_id: number | null;
  asset_type_label: string | null;
  name: string;
  fields: FieldValues | null;
}

export interface Signature {
  id: number;
  ticket_id: number;
  kind: string;
  signer_name: string;
  terms: string;
  image: string;
  signed_at: string;
}

export interface Attachment {
  id: number;
  data: string;
  caption: string | null;
  created_at: string;
}

export interface Message {
  id: number;
  channel: string;
  recipient: string;
  subject: string | null;
  body: string;
  status: string;
  error: string | null;
  created_at: string;
  sent_at: string | null;
  [key: string]: unknown;
}

export interface NotifyChannels {
  email_enabled: boolean;
  sms_enabled: boolean;
}

export const PRIORITIES = [
  ["low", "Low"],
  ["normal", "Normal"],
  ["high", "High"],
  ["urgent", "Urgent"],
] as const;

export const capitalise = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);
