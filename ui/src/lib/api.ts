// The command table of the front end: one method per core command, so that no screen names a
// command itself. Parameters are positional in the order of the command's argument keys; a
// parameter with a default is replaced by it when absent or null; a parameter without one that
// is left out is left out of the argument object (the core then answers its missing-key text).
import { invoke, type InvokeArgs } from "./invoke";

// The progress channel a long-running shell command reports through (the updater's install).
export { Channel } from "./invoke";
import type {
  AppBootstrap,
  Appointment,
  Asset,
  AssetInput,
  AssetRow,
  AssetType,
  AssetTypeAdmin,
  Attachment,
  AuditEntry,
  BackupFile,
  BackupProgress,
  BusinessReport,
  CardPayment,
  CheckoutLink,
  Customer,
  CustomerInput,
  CustomerRow,
  DashboardCounts,
  DocumentDetail,
  DocumentSummary,
  Employee,
  EventTemplate,
  ImportResult,
  LineItemSuggestion,
  LoginEvent,
  MessageEntry,
  NewAppointment,
  NewDocument,
  NewEmployee,
  NewPO,
  NewReminder,
  NewSale,
  NewTemplate,
  NewTicket,
  NotifyChannels,
  NotifyConfig,
  NotifyConfigView,
  PaymentConfig,
  PaymentConfigView,
  Product,
  ProductInput,
  ProductRow,
  PurchaseOrderDetail,
  PurchaseOrderSummary,
  ReceiveLine,
  Reminder,
  SaleDetail,
  SalesToday,
  SaleSummary,
  SearchHit,
  ShopSettings,
  Signature,
  SignatureTerms,
  Supplier,
  SupplierInput,
  SupplierRow,
  TemplateDetail,
  TemplateSummary,
  TicketEdit,
  TicketStatus,
  TicketSummary,
  TicketView,
} from "./records";
import type { PermissionMap } from "./types";

/** One argument key; `def` set means the key has a default used for an absent or null value. */
interface Param {
  key: string;
  hasDefault: boolean;
  def?: unknown;
}

const k = (key: string): Param => ({ key, hasDefault: false });
const d = (key: string, def: unknown): Param => ({ key, hasDefault: true, def });

/** Builds the argument object of one call from the method's keys and the positional values. */
export function fillArgs(params: readonly Param[], values: readonly unknown[]): InvokeArgs {
  const args: InvokeArgs = {};
  params.forEach((p, i) => {
    let value = values[i];
    if (p.hasDefault && (value === undefined || value === null)) value = p.def;
    if (value !== undefined) args[p.key] = value;
  });
  return args;
}

function m<A extends unknown[], R>(cmd: string, ...params: Param[]) {
  return (...values: A): Promise<R> => invoke<R>(cmd, fillArgs(params, values));
}

type Id = number;
type Opt<T> = T | null | undefined;

export const api = {
  // Start-up, shop settings, staff and activity logs
  bootstrap: m<[], AppBootstrap>("app_bootstrap"),
  saveSettings: m<[settings: ShopSettings], null>("save_settings", k("settings")),
  seedTradePreset: m<[preset: string], null>("seed_trade_preset", k("preset")),
  listEmployees: m<[], Employee[]>("list_employees"),
  createEmployee: m<[input: NewEmployee], number>("create_employee", k("input")),
  updateEmployee: m<[id: Id, name: string, role: string], null>("update_employee", k("id"), k("name"), k("role")),
  setEmployeeActive: m<[id: Id, active: boolean], null>("set_employee_active", k("id"), k("active")),
  setEmployeePermissions: m<[id: Id, permissions: PermissionMap], null>("set_employee_permissions", k("id"), k("permissions")),
  setEmployeePassword: m<[id: Id, password: string], null>("set_employee_password", k("id"), k("password")),
  signInEmployee: m<[id: Id, password?: Opt<string>], Employee>("sign_in_employee", k("id"), d("password", null)),
  signOut: m<[], null>("sign_out"),
  setEmployeeAvatar: m<[id: Id, avatar: string], null>("set_employee_avatar", k("id"), k("avatar")),
  deleteEmployee: m<[id: Id], null>("delete_employee", k("id")),
  unlockEmployee: m<[id: Id], null>("unlock_employee", k("id")),
  listLoginEvents: m<[limit?: Opt<number>], LoginEvent[]>("list_login_events", d("limit", null)),
  listAudit: m<[limit?: Opt<number>], AuditEntry[]>("list_audit", d("limit", null)),

  // Backup and restore
  backupDatabase: m<[passphrase: string], string>("backup_database", k("passphrase")),
  listBackups: m<[], BackupFile[]>("list_backups"),
  backupFolder: m<[], string>("backup_folder"),
  backupProgress: m<[], BackupProgress | null>("backup_progress"),
  restoreDatabase: m<[path: string, passphrase: string], null>("restore_database", k("path"), k("passphrase")),

  // CSV import
  importCustomers: m<[rows: CustomerRow[]], ImportResult>("import_customers", k("rows")),
  importProducts: m<[rows: ProductRow[]], ImportResult>("import_products", k("rows")),
  importSuppliers: m<[rows: SupplierRow[]], ImportResult>("import_suppliers", k("rows")),
  importAssets: m<[rows: AssetRow[]], ImportResult>("import_assets", k("rows")),

  // Global search
  search: m<[query: string, limit?: Opt<number>], SearchHit[]>("search", k("query"), d("limit", null)),

  // Customer notifications
  getNotifyConfig: m<[], NotifyConfigView>("get_notify_config"),
  notifyChannels: m<[], NotifyChannels>("notify_channels"),
  saveNotifyConfig: m<[config: NotifyConfig, templates?: Opt<Record<string, EventTemplate>>], null>(
    "save_notify_config", k("config"), d("templates", null)),
  getNotifyTemplates: m<[], Record<string, EventTemplate>>("get_notify_templates"),
  notifyTicket: m<[ticketId: Id, channel: string, event: string], null>(
    "notify_ticket", k("ticketId"), k("channel"), k("event")),
  listMessages: m<[ticketId?: Opt<Id>, limit?: Opt<number>], MessageEntry[]>(
    "list_messages", d("ticketId", null), d("limit", null)),
  sendTestNotification: m<[channel: string, recipient: string], null>(
    "send_test_notification", k("channel"), k("recipient")),

  // Signatures
  addSignature: m<[ticketId: Id, kind: string, signerName: string, terms: string, image: string], number>(
    "add_signature", k("ticketId"), k("kind"), k("signerName"), k("terms"), k("image")),
  listSignatures: m<[ticketId: Id], Signature[]>("list_signatures", k("ticketId")),
  deleteSignature: m<[id: Id], null>("delete_signature", k("id")),
  getSignatureTerms: m<[], SignatureTerms>("get_signature_terms"),
  saveSignatureTerms: m<[terms: SignatureTerms], null>("save_signature_terms", k("terms")),

  // Card payments
  getPaymentConfig: m<[], PaymentConfigView>("get_payment_config"),
  paymentEnabled: m<[], boolean>("payment_enabled"),
  savePaymentConfig: m<[config: PaymentConfig], null>("save_payment_config", k("config")),
  testPaymentKey: m<[], null>("test_payment_key"),
  createCheckout: m<[amount: number, currency: string, description: string, reference: string], CheckoutLink>(
    "create_checkout", k("amount"), k("currency"), k("description"), k("reference")),
  checkPayment: m<[sessionId: string], string>("check_payment", k("sessionId")),
  cancelPayment: m<[sessionId: string], string>("cancel_payment", k("sessionId")),
  listPayments: m<[limit?: Opt<number>], CardPayment[]>("list_payments", d("limit", null)),
  sendPaymentLink: m<[channel: string, recipient: string, url: string], null>(
    "send_payment_link", k("channel"), k("recipient"), k("url")),

  // Reports
  businessReport: m<[from: string, to: string], BusinessReport>("business_report", k("from"), k("to")),

  // Customers
  listCustomers: m<[query?: Opt<string>], Customer[]>("list_customers", d("query", null)),
  getCustomer: m<[id: Id], Customer | null>("get_customer", k("id")),
  createCustomer: m<[input: CustomerInput], number>("create_customer", k("input")),
  deleteCustomer: m<[id: Id], null>("delete_customer", k("id")),
  mergeCustomers: m<[targetId: Id, sourceId: Id], null>("merge_customers", k("targetId"), k("sourceId")),
  listCustomerTickets: m<[customerId: Id], TicketSummary[]>("list_customer_tickets", k("customerId")),
  updateCustomer: m<[id: Id, input: CustomerInput], null>("update_customer", k("id"), k("input")),

  // Item types and assets
  listAssetTypes: m<[includeInactive?: Opt<boolean>], AssetType[]>("list_asset_types", d("includeInactive", false)),
  listAssetTypesAdmin: m<[], AssetTypeAdmin[]>("list_asset_types_admin"),
  createAssetType: m<[label: string], number>("create_asset_type", k("label")),
  renameAssetType: m<[id: Id, label: string], null>("rename_asset_type", k("id"), k("label")),
  setAssetTypeActive: m<[id: Id, active: boolean], null>("set_asset_type_active", k("id"), k("active")),
  deleteAssetType: m<[id: Id], null>("delete_asset_type", k("id")),
  addAssetField: m<[assetTypeId: Id, label: string, fieldType: string, options: Opt<string[]>, required: boolean], number>(
    "add_asset_field", k("assetTypeId"), k("label"), k("fieldType"), k("options"), k("required")),
  updateAssetField: m<[id: Id, label: string, fieldType: string, options: Opt<string[]>, required: boolean], null>(
    "update_asset_field", k("id"), k("label"), k("fieldType"), k("options"), k("required")),
  deleteAssetField: m<[id: Id], null>("delete_asset_field", k("id")),
  listCustomerAssets: m<[customerId: Id], Asset[]>("list_customer_assets", k("customerId")),
  getAsset: m<[id: Id], Asset | null>("get_asset", k("id")),
  createAsset: m<[input: AssetInput], number>("create_asset", k("input")),

  // Repair tickets
  listTicketStatuses: m<[], TicketStatus[]>("list_ticket_statuses"),
  listTickets: m<[filter?: Opt<string>, search?: Opt<string>], TicketSummary[]>(
    "list_tickets", d("filter", null), d("search", null)),
  getTicket: m<[id: Id], TicketView | null>("get_ticket", k("id")),
  createTicket: m<[input: NewTicket], number>("create_ticket", k("input")),
  updateTicket: m<[id: Id, edit: TicketEdit], null>("update_ticket", k("id"), k("edit")),
  deleteTicket: m<[id: Id], null>("delete_ticket", k("id")),
  setTicketStatus: m<[ticketId: Id, statusKey: string, employeeId?: Opt<Id>], null>(
    "set_ticket_status", k("ticketId"), k("statusKey"), d("employeeId", null)),
  addTicketNote: m<[ticketId: Id, note: string, employeeId?: Opt<Id>], null>(
    "add_ticket_note", k("ticketId"), k("note"), d("employeeId", null)),
  dashboardCounts: m<[], DashboardCounts>("dashboard_counts"),

  // Products and stock
  listProducts: m<
    [query?: Opt<string>, lowStockOnly?: Opt<boolean>, includeArchived?: Opt<boolean>, category?: Opt<string>],
    Product[]
  >(
    "list_products", d("query", null), d("lowStockOnly", false), d("includeArchived", false), d("category", null)),
  listProductCategories: m<[], string[]>("list_product_categories"),
  setProductArchived: m<[id: Id, archived: boolean], null>("set_product_archived", k("id"), k("archived")),
  getProduct: m<[id: Id], Product | null>("get_product", k("id")),
  createProduct: m<[input: ProductInput], number>("create_product", k("input")),
  updateProduct: m<[id: Id, input: ProductInput], null>("update_product", k("id"), k("input")),
  adjustStock: m<[productId: Id, delta: number, reason: string, note?: Opt<string>, employeeId?: Opt<Id>], number>(
    "adjust_stock", k("productId"), k("delta"), k("reason"), d("note", null), d("employeeId", null)),
  lowStockCount: m<[], number>("low_stock_count"),

  // Suppliers
  listSuppliers: m<[], Supplier[]>("list_suppliers"),
  createSupplier: m<[input: SupplierInput], number>("create_supplier", k("input")),
  updateSupplier: m<[id: Id, input: SupplierInput], null>("update_supplier", k("id"), k("input")),
  deleteSupplier: m<[id: Id], null>("delete_supplier", k("id")),

  // Sales
  createSale: m<[sale: NewSale], number>("create_sale", k("sale")),
  /** Refuses what createSale would refuse for the same sale, and records nothing. */
  checkSale: m<[sale: NewSale], null>("check_sale", k("sale")),
  listSales: m<[limit?: Opt<number>], SaleSummary[]>("list_sales", d("limit", 100)),
  getSale: m<[id: Id], SaleDetail | null>("get_sale", k("id")),
  salesToday: m<[], SalesToday>("sales_today"),
  voidSale: m<[saleId: Id, employeeId?: Opt<Id>], null>("void_sale", k("saleId"), d("employeeId", null)),

  // Appointments
  listAppointments: m<[from: string, to: string], Appointment[]>("list_appointments", k("from"), k("to")),
  getAppointment: m<[id: Id], Appointment | null>("get_appointment", k("id")),
  appointmentConflicts: m<[employeeId: Id, startAt: string, endAt: string, excludeId?: Opt<Id>], Appointment[]>(
    "appointment_conflicts", k("employeeId"), k("startAt"), k("endAt"), d("excludeId", null)),
  createAppointment: m<[input: NewAppointment], number>("create_appointment", k("input")),
  updateAppointment: m<[id: Id, input: NewAppointment], null>("update_appointment", k("id"), k("input")),
  setAppointmentStatus: m<[id: Id, status: string], null>("set_appointment_status", k("id"), k("status")),
  deleteAppointment: m<[id: Id], null>("delete_appointment", k("id")),
  appointmentToTicket: m<[appointmentId: Id, createdBy?: Opt<Id>], number>(
    "appointment_to_ticket", k("appointmentId"), d("createdBy", null)),

  // Quotes and invoices
  createDocument: m<[doc: NewDocument], number>("create_document", k("doc")),
  updateDocument: m<[id: Id, doc: NewDocument], null>("update_document", k("id"), k("doc")),
  listDocuments: m<[kind: string, status?: Opt<string>, ticketId?: Opt<Id>], DocumentSummary[]>(
    "list_documents", k("kind"), d("status", null), d("ticketId", null)),
  getDocument: m<[id: Id], DocumentDetail | null>("get_document", k("id")),
  setDocumentStatus: m<[id: Id, status: string], null>("set_document_status", k("id"), k("status")),
  deleteDocument: m<[id: Id], null>("delete_document", k("id")),
  convertQuoteToInvoice: m<[quoteId: Id], number>("convert_quote_to_invoice", k("quoteId")),
  documentToTicket: m<[documentId: Id, createdBy?: Opt<Id>], number>(
    "document_to_ticket", k("documentId"), d("createdBy", null)),
  recordDocumentPayment: m<[documentId: Id, method: string, amount: number], null>(
    "record_document_payment", k("documentId"), k("method"), k("amount")),
  reconcileDocumentPayments: m<[documentId: Id], number>("reconcile_document_payments", k("documentId")),

  // Job templates
  listTemplates: m<[], TemplateSummary[]>("list_templates"),
  getTemplate: m<[id: Id], TemplateDetail | null>("get_template", k("id")),
  createTemplate: m<[input: NewTemplate], number>("create_template", k("input")),
  updateTemplate: m<[id: Id, input: NewTemplate], null>("update_template", k("id"), k("input")),
  deleteTemplate: m<[id: Id], null>("delete_template", k("id")),

  // Purchase orders
  createPurchaseOrder: m<[po: NewPO], number>("create_purchase_order", k("po")),
  updatePurchaseOrder: m<[id: Id, po: NewPO], null>("update_purchase_order", k("id"), k("po")),
  listPurchaseOrders: m<[status?: Opt<string>], PurchaseOrderSummary[]>("list_purchase_orders", d("status", null)),
  getPurchaseOrder: m<[id: Id], PurchaseOrderDetail | null>("get_purchase_order", k("id")),
  setPurchaseOrderStatus: m<[id: Id, status: string], null>("set_purchase_order_status", k("id"), k("status")),
  cancelPurchaseOrder: m<[id: Id], null>("cancel_purchase_order", k("id")),
  deletePurchaseOrder: m<[id: Id], null>("delete_purchase_order", k("id")),
  receivePurchaseOrder: m<[id: Id, employeeId?: Opt<Id>], null>(
    "receive_purchase_order", k("id"), d("employeeId", null)),
  receivePurchaseOrderItems: m<[id: Id, lines: ReceiveLine[], employeeId?: Opt<Id>], null>(
    "receive_purchase_order_items", k("id"), k("lines"), d("employeeId", null)),

  // Attachments
  addAttachment: m<[entityType: string, entityId: Id, data: string, caption?: Opt<string>], number>(
    "add_attachment", k("entityType"), k("entityId"), k("data"), d("caption", null)),
  listAttachments: m<[entityType: string, entityId: Id], Attachment[]>(
    "list_attachments", k("entityType"), k("entityId")),
  deleteAttachment: m<[id: Id], null>("delete_attachment", k("id")),

  // Line-item suggestions
  lineItemSuggestions: m<[query: string, limit?: Opt<number>], LineItemSuggestion[]>(
    "line_item_suggestions", k("query"), d("limit", 8)),

  // Service reminders
  updateReminder: m<[id: Id, input: NewReminder], null>("update_reminder", k("id"), k("input")),
  createReminder: m<[input: NewReminder], number>("create_reminder", k("input")),
  listOpenReminders: m<[], Reminder[]>("list_open_reminders"),
  listCustomerReminders: m<[customerId: Id], Reminder[]>("list_customer_reminders", k("customerId")),
  remindersDueCount: m<[], number>("reminders_due_count"),
  setReminderStatus: m<[id: Id, status: string], null>("set_reminder_status", k("id"), k("status")),
  deleteReminder: m<[id: Id], null>("delete_reminder", k("id")),
} as const;

export type Api = typeof api;
