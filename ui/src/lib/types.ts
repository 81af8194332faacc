// Results the front end reads whose records the core does not declare (yet); every declared
// record comes from records.ts.

/** Per-employee permissions: area keys and "action." + action key; only a stored false denies. */
export type PermissionMap = Record<string, boolean>;

/** The day's takings on the dashboard. */
export interface SalesToday {
  total: number;
  count: number;
}

/** One row of the sales list. */
export interface SaleSummary {
  id: number;
  number: number;
  customer_name?: string | null;
  total: number;
  status: string;
  item_count: number;
  created_at: string;
}

/** One sale with its lines and tenders, for the receipt. */
export interface SaleDetail {
  id: number;
  number: number;
  customer_id?: number | null;
  customer_name?: string | null;
  ticket_id?: number | null;
  employee_name?: string | null;
  status: string;
  subtotal: number;
  discount: number;
  tax: number;
  total: number;
  note?: string | null;
  created_at: string;
  items: SaleItem[];
  payments: SalePayment[];
}

export interface SaleItem {
  description: string;
  kind: string;
  qty: number;
  unit_price: number;
  line_total: number;
}

export interface SalePayment {
  method: string;
  amount: number;
}
