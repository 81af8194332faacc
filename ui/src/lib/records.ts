// The records of the command boundary as the core declares them: one type per record, its
// fields in declared order under their JSON keys. A field marked `?` may be left out of an
// argument (the core then takes none or its default); the core always writes every field.
//
// Generated from the core's field lists by tests/records_ts_test.cpp; do not edit. After a
// record changes: TAVREL_WRITE_RECORDS_TS=1 ctest --test-dir build -R RecordsTs

export interface StartupTimings {
  db_open_ms: number;
  backend_ready_ms: number;
}

export interface PrintPaper {
  width_mm: number;
  height_mm: number;
}

export interface ShopSettings {
  shop_name: string;
  country: string;
  currency: string;
  currency_symbol: string;
  tax_label: string;
  tax_rate: number;
  locale: string;
  trade_preset: string;
  item_noun?: string;
  item_noun_plural?: string;
  setup_complete: boolean;
  logo?: string;
  address?: string;
  phone?: string;
  email?: string;
  website?: string;
  tax_id?: string;
  expedited_fee_mode?: string;
  expedited_fee_amount?: number;
  expedited_fee_label?: string;
  expedited_fee_taxable?: boolean;
  tax_after_discount?: boolean;
  prevent_oversell?: boolean;
}

export interface AppBootstrap {
  settings: ShopSettings;
  employee_count: number;
  app_version: string;
}

export interface BackupFile {
  name: string;
  path: string;
  size_kb: number;
}

export interface BackupProgress {
  copied: number;
  total: number;
}

export interface NotifyConfig {
  email_enabled?: boolean;
  email_from?: string;
  smtp_host?: string;
  smtp_port?: number;
  smtp_user?: string;
  smtp_pass?: string;
  smtp_starttls?: boolean;
  sms_enabled?: boolean;
  twilio_sid?: string;
  twilio_token?: string;
  sms_from?: string;
  auto_notify_ready?: boolean;
  auto_notify_received?: boolean;
  auto_notify_appointment?: boolean;
}

export interface NotifyConfigView {
  email_enabled: boolean;
  email_from: string;
  smtp_host: string;
  smtp_port: number;
  smtp_user: string;
  smtp_pass: string;
  smtp_pass_set: boolean;
  smtp_starttls: boolean;
  sms_enabled: boolean;
  twilio_sid: string;
  twilio_token: string;
  twilio_token_set: boolean;
  sms_from: string;
  auto_notify_ready: boolean;
  auto_notify_received: boolean;
  auto_notify_appointment: boolean;
}

export interface EventTemplate {
  sms: string;
  email_subject: string;
  email_body: string;
}

export interface PaymentConfig {
  enabled?: boolean;
  secret_key?: string;
}

export interface PaymentConfigView {
  enabled: boolean;
  secret_key: string;
  secret_key_set: boolean;
}

export interface SignatureTerms {
  intake: string;
  pickup: string;
}

export interface NotifyChannels {
  email_enabled: boolean;
  sms_enabled: boolean;
}

export interface NewEmployee {
  name: string;
  role: string;
  password?: string | null;
}

export interface Employee {
  id: number;
  name: string;
  role: string;
  has_pin: boolean;
  active: boolean;
  permissions: unknown;
  avatar: string;
  locked: boolean;
}

export interface LoginEvent {
  id: number;
  employee_id?: number | null;
  employee_name: string;
  role?: string | null;
  outcome: string;
  at: string;
}

export interface AuditEntry {
  id: number;
  at: string;
  actor_name?: string | null;
  action: string;
  entity?: string | null;
  entity_id?: string | null;
  detail?: string | null;
}

export interface AssetInput {
  customer_id: number;
  asset_type_id?: number | null;
  name: string;
  fields?: unknown;
}

export interface CustomerInput {
  name: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  notes?: string | null;
}

export interface Customer {
  id: number;
  name: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  notes?: string | null;
}

export interface Asset {
  id: number;
  customer_id: number;
  asset_type_id?: number | null;
  asset_type_label?: string | null;
  name: string;
  fields?: unknown;
}

export interface AssetField {
  key: string;
  label: string;
  field_type: string;
  options?: unknown;
  required: boolean;
}

export interface AssetType {
  id: number;
  key: string;
  label: string;
  fields: AssetField[];
  removed_fields: AssetField[];
}

export interface AssetFieldAdmin {
  id: number;
  key: string;
  label: string;
  field_type: string;
  options?: unknown;
  required: boolean;
}

export interface AssetTypeAdmin {
  id: number;
  key: string;
  label: string;
  active: boolean;
  in_use: number;
  fields: AssetFieldAdmin[];
}

export interface NewTicket {
  customer_id: number;
  asset_id?: number | null;
  reported_fault?: string | null;
  priority?: string | null;
  assigned_employee_id?: number | null;
  promised_at?: string | null;
  created_by?: number | null;
}

export interface TicketEdit {
  reported_fault?: string | null;
  diagnosis?: string | null;
  priority: string;
  assigned_employee_id?: number | null;
  promised_at?: string | null;
}

export interface TicketStatus {
  key: string;
  label: string;
  is_initial: boolean;
  is_ready: boolean;
  is_terminal: boolean;
  color: string;
}

export interface TicketSummary {
  id: number;
  number: number;
  customer_id: number;
  customer_name: string;
  asset_name?: string | null;
  status_key: string;
  status_label: string;
  status_color: string;
  priority: string;
  promised_at?: string | null;
  assigned_name?: string | null;
  created_at: string;
}

export interface TicketEvent {
  kind: string;
  from_status?: string | null;
  to_status?: string | null;
  note?: string | null;
  employee_name?: string | null;
  created_at: string;
}

export interface TicketView {
  id: number;
  number: number;
  status_key: string;
  status_label: string;
  status_color: string;
  priority: string;
  reported_fault?: string | null;
  diagnosis?: string | null;
  promised_at?: string | null;
  created_at: string;
  closed_at?: string | null;
  customer_id: number;
  customer_name: string;
  customer_phone?: string | null;
  customer_email?: string | null;
  asset_id?: number | null;
  asset_name?: string | null;
  asset_type_label?: string | null;
  asset_fields?: unknown;
  assigned_employee_id?: number | null;
  assigned_name?: string | null;
  events: TicketEvent[];
}

export interface DashboardCounts {
  open: number;
  ready: number;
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
  caption?: string | null;
  created_at: string;
}

export interface NewSale {
  customer_id?: number | null;
  ticket_id?: number | null;
  employee_id?: number | null;
  discount?: number;
  tax_rate?: number;
  items: NewSaleItem[];
  payments?: NewPayment[];
  note?: string | null;
}

export interface NewSaleItem {
  product_id?: number | null;
  description: string;
  kind: string;
  qty: number;
  unit_price: number;
  taxable: boolean;
}

export interface NewPayment {
  method: string;
  amount: number;
  session_id?: string | null;
}

export interface SaleSummary {
  id: number;
  number: number;
  customer_name?: string | null;
  total: number;
  status: string;
  item_count: number;
  created_at: string;
}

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

export interface SalesToday {
  total: number;
  count: number;
}

export interface CardPayment {
  id: number;
  session_id: string;
  amount: number;
  currency: string;
  description?: string | null;
  reference?: string | null;
  status: string;
  url: string;
  created_at: string;
  paid_at?: string | null;
  reconciled_at?: string | null;
  sale_id?: number | null;
  sale_number?: number | null;
  invoice_id?: number | null;
  invoice_number?: number | null;
}

export interface CheckoutLink {
  session_id: string;
  url: string;
  status: string;
  amount: number;
}

export interface ProductInput {
  sku?: string | null;
  barcode?: string | null;
  name: string;
  description?: string | null;
  kind: string;
  cost: number;
  price: number;
  taxable: boolean;
  track_stock: boolean;
  stock_qty: number;
  reorder_level: number;
  supplier_id?: number | null;
  category?: string | null;
}

export interface Product {
  id: number;
  sku?: string | null;
  barcode?: string | null;
  name: string;
  description?: string | null;
  kind: string;
  cost: number;
  price: number;
  taxable: boolean;
  track_stock: boolean;
  stock_qty: number;
  reorder_level: number;
  supplier_id?: number | null;
  supplier_name?: string | null;
  low_stock: boolean;
  archived: boolean;
  category?: string | null;
}

export interface SupplierInput {
  name: string;
  phone?: string | null;
  email?: string | null;
  notes?: string | null;
}

export interface Supplier {
  id: number;
  name: string;
  phone?: string | null;
  email?: string | null;
  notes?: string | null;
}

export interface NewPO {
  supplier_id?: number | null;
  employee_id?: number | null;
  note?: string | null;
  expected_at?: string | null;
  items: NewPOItem[];
}

export interface NewPOItem {
  product_id?: number | null;
  description: string;
  qty: number;
  unit_cost: number;
}

export interface ReceiveLine {
  item_id: number;
  qty: number;
}

export interface PurchaseOrderSummary {
  id: number;
  number: number;
  supplier_name?: string | null;
  status: string;
  total: number;
  item_count: number;
  created_at: string;
  expected_at?: string | null;
}

export interface PurchaseOrderDetail {
  id: number;
  number: number;
  supplier_id?: number | null;
  supplier_name?: string | null;
  supplier_phone?: string | null;
  supplier_email?: string | null;
  status: string;
  total: number;
  note?: string | null;
  expected_at?: string | null;
  received_at?: string | null;
  created_at: string;
  items: PurchaseOrderItem[];
}

export interface PurchaseOrderItem {
  id: number;
  product_id?: number | null;
  description: string;
  qty: number;
  unit_cost: number;
  qty_received: number;
  line_total: number;
}

export interface NewDocument {
  kind: string;
  customer_id?: number | null;
  ticket_id?: number | null;
  employee_id?: number | null;
  discount?: number;
  tax_rate?: number;
  note?: string | null;
  valid_until?: string | null;
  due_at?: string | null;
  items: NewDocumentItem[];
}

export interface NewDocumentItem {
  product_id?: number | null;
  description: string;
  kind: string;
  qty: number;
  unit_price: number;
  taxable: boolean;
}

export interface NewTemplate {
  name: string;
  note?: string | null;
  items: TemplateItem[];
}

export interface TemplateItem {
  product_id?: number | null;
  description: string;
  kind: string;
  qty: number;
  unit_price: number;
  taxable: boolean;
}

export interface DocumentSummary {
  id: number;
  kind: string;
  number: number;
  customer_name?: string | null;
  status: string;
  total: number;
  amount_paid: number;
  balance: number;
  created_at: string;
  valid_until?: string | null;
  due_at?: string | null;
  ticket_id?: number | null;
}

export interface DocumentDetail {
  id: number;
  kind: string;
  number: number;
  customer_id?: number | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  customer_email?: string | null;
  ticket_id?: number | null;
  status: string;
  subtotal: number;
  discount: number;
  tax: number;
  tax_rate?: number | null;
  total: number;
  amount_paid: number;
  balance: number;
  note?: string | null;
  valid_until?: string | null;
  due_at?: string | null;
  converted_to_id?: number | null;
  created_at: string;
  items: DocumentItem[];
  payments: DocumentPayment[];
}

export interface DocumentItem {
  product_id?: number | null;
  description: string;
  kind: string;
  qty: number;
  unit_price: number;
  taxable: boolean;
  line_total: number;
}

export interface DocumentPayment {
  method: string;
  amount: number;
  created_at: string;
}

export interface LineItemSuggestion {
  description: string;
  unit_price: number;
  taxable: boolean;
}

export interface TemplateSummary {
  id: number;
  name: string;
  note?: string | null;
  item_count: number;
  total: number;
}

export interface TemplateDetail {
  id: number;
  name: string;
  note?: string | null;
  items: TemplateItem[];
}

export interface NewAppointment {
  customer_id?: number | null;
  ticket_id?: number | null;
  employee_id?: number | null;
  title: string;
  notes?: string | null;
  start_at: string;
  end_at: string;
  status?: string | null;
}

export interface NewReminder {
  customer_id?: number | null;
  asset_id?: number | null;
  title: string;
  note?: string | null;
  due_at: string;
  recurrence_months?: number | null;
}

export interface Appointment {
  id: number;
  customer_id?: number | null;
  customer_name?: string | null;
  ticket_id?: number | null;
  employee_id?: number | null;
  employee_name?: string | null;
  title: string;
  notes?: string | null;
  start_at: string;
  end_at: string;
  status: string;
}

export interface Reminder {
  id: number;
  customer_id?: number | null;
  customer_name?: string | null;
  asset_name?: string | null;
  title: string;
  note?: string | null;
  due_at: string;
  status: string;
  overdue: boolean;
  recurrence_months?: number | null;
}

export interface CustomerRow {
  name: string;
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  notes?: string | null;
}

export interface SupplierRow {
  name: string;
  phone?: string | null;
  email?: string | null;
  notes?: string | null;
}

export interface ProductRow {
  name: string;
  sku?: string | null;
  barcode?: string | null;
  description?: string | null;
  price?: number | null;
  cost?: number | null;
  stock_qty?: number | null;
  reorder_level?: number | null;
  kind?: string | null;
}

export interface AssetRow {
  customer_email?: string | null;
  customer_phone?: string | null;
  customer_name?: string | null;
  name: string;
  asset_type?: string | null;
  serial?: string | null;
  brand?: string | null;
  model?: string | null;
  imei?: string | null;
  notes?: string | null;
}

export interface ImportResult {
  imported: number;
  skipped: number;
  errors: string[];
}

export interface BusinessReport {
  sales: SalesTotals;
  by_day: DailySales[];
  top_products: TopProduct[];
  repairs: RepairStats;
  employees: EmployeeSales[];
  inventory: InventoryValue;
}

export interface SalesTotals {
  total: number;
  count: number;
  tax: number;
  discount: number;
  average: number;
  cogs: number;
  profit: number;
}

export interface DailySales {
  date: string;
  total: number;
  count: number;
}

export interface TopProduct {
  description: string;
  qty: number;
  revenue: number;
  product_id?: number | null;
}

export interface RepairStats {
  opened: number;
  closed: number;
  open_now: number;
}

export interface EmployeeSales {
  name: string;
  count: number;
  total: number;
  employee_id?: number | null;
}

export interface InventoryValue {
  cost_value: number;
  retail_value: number;
  low_stock: number;
}

export interface SearchHit {
  kind: string;
  label: string;
  sublabel?: string | null;
  route: string;
  area: string;
}

export interface MessageEntry {
  id: number;
  customer_id?: number | null;
  ticket_id?: number | null;
  channel: string;
  recipient: string;
  subject?: string | null;
  body: string;
  status: string;
  error?: string | null;
  created_at: string;
  sent_at?: string | null;
}
