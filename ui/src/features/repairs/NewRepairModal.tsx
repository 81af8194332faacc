// Books a repair in for one customer: an item they brought before or a new one with its custom
// fields, the fault, priority, assignee and promised date. Opened from the repairs list (after the
// customer is chosen) and from the customer screen.
import { useEffect, useRef, useState } from "react";
import { api } from "../../lib/api";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { useApp } from "../../app/appContext";
import { Field } from "../../components/Field";
import { Button, Input, Modal, Select, Textarea } from "../../components/ui";
import { cn } from "../../lib/cn";
import { dateError } from "../../lib/dates";
import type { Employee } from "../../lib/records";
import { AssetFields } from "../customers/ItemFieldInputs";
import { useItemTerms } from "../../lib/itemTerms";
import { PlanFields } from "./PlanFields";
import { type Asset, type AssetType, type NewTicket } from "./records";

export interface NewRepairModalProps {
  customerId: number;
  onClose: () => void;
  onCreated: (ticketId: number) => void;
}

interface Choices {
  types: AssetType[];
  assets: Asset[];
  employees: Employee[];
}

/** The ticket record the dialog sends: texts trimmed, empty ones as null. */
export function newTicketOf(form: {
  customerId: number;
  assetId: number | null;
  fault: string;
  priority: string;
  assignee: string;
  promised: string;
  createdBy: number | null;
}): NewTicket {
  const fault = form.fault.trim();
  return {
    customer_id: form.customerId,
    asset_id: form.assetId,
    reported_fault: fault === "" ? null : fault,
    priority: form.priority,
    assigned_employee_id: form.assignee === "" ? null : Number(form.assignee),
    promised_at: form.promised === "" ? null : form.promised,
    created_by: form.createdBy,
  };
}

export function NewRepairModal({ customerId, onClose, onCreated }: NewRepairModalProps) {
  const { currentUser } = useApp();
  const terms = useItemTerms();
  const loaded = useLoad<Choices>(
    async () => {
      const [types, assets, employees] = await Promise.all([
        api.listAssetTypes() as Promise<AssetType[]>,
        api.listCustomerAssets(customerId) as Promise<Asset[]>,
        api.listEmployees(),
      ]);
      return { types, assets, employees: employees.filter((e) => e.active) };
    },
    [customerId],
    "notice",
  );
  const choices = loaded.data;
  // The form fields; null until the answers are in, then seeded from them once per customer.
  const [seeded, setSeeded] = useState<number | null>(null);
  const [mode, setMode] = useState<"existing" | "new">("new");
  const [assetId, setAssetId] = useState("");
  const [typeId, setTypeId] = useState("");
  const [name, setName] = useState("");
  const [fields, setFields] = useState<Record<string, string>>({});
  const [fault, setFault] = useState("");
  const [priority, setPriority] = useState("normal");
  const [assignee, setAssignee] = useState("");
  const [promised, setPromised] = useState("");
  const { busy, run } = useAction("Couldn't create the repair");
  // The dialog opens before its choices are read, with the focus on its only control then, Close:
  // once the form is drawn, its first control takes the focus.
  const form = useRef<HTMLFormElement>(null);
  const drawn = choices != null;
  useEffect(() => {
    const el = form.current;
    if (drawn && el && !el.contains(document.activeElement)) {
      el.querySelector<HTMLElement>("button, input, select, textarea")?.focus();
    }
  }, [drawn]);

  if (choices && seeded !== customerId) {
    setSeeded(customerId);
    setMode(choices.assets.length > 0 ? "existing" : "new");
    setAssetId(choices.assets[0] ? String(choices.assets[0].id) : "");
    setTypeId(choices.types[0] ? String(choices.types[0].id) : "");
    setFields({});
  }

  const hasAssets = (choices?.assets.length ?? 0) > 0;
  const type = choices?.types.find((t) => String(t.id) === typeId);
  const canCreate =
    !busy && (mode === "existing" ? assetId !== "" : name.trim() !== "") && dateError(promised, true) === null;

  function create() {
    if (!canCreate) return;
    void run(async () => {
      let item: number | null = null;
      if (mode === "existing") {
        item = Number(assetId);
      } else if (name.trim() !== "") {
        item = await api.createAsset({
          customer_id: customerId,
          asset_type_id: type ? type.id : null,
          name: name.trim(),
          fields,
        });
      }
      const id = await api.createTicket(
        newTicketOf({ customerId, assetId: item, fault, priority, assignee, promised, createdBy: currentUser?.id ?? null }),
      );
      onCreated(id);
    });
  }

  const toggle = (m: "existing" | "new", label: string) => (
    <Button
      variant={mode === m ? "primary" : "secondary"}
      size="sm"
      aria-pressed={mode === m}
      onClick={() => setMode(m)}
    >
      {label}
    </Button>
  );

  return (
    <Modal open onClose={onClose} title="New repair" className="max-w-2xl">
      {!choices ? (
        <p className="text-muted-foreground">Loading…</p>
      ) : (
        <form
          ref={form}
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            create();
          }}
        >
          {hasAssets ? (
            <div className="flex gap-2">
              {toggle("existing", `Existing ${terms.item}`)}
              {toggle("new", `New ${terms.item}`)}
            </div>
          ) : null}
          {mode === "existing" ? (
            <Field label={`${terms.Item} being repaired`}>
              <Select value={assetId} onChange={(e) => setAssetId(e.target.value)}>
                {choices.assets.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.asset_type_label ? `${a.name} — ${a.asset_type_label}` : a.name}
                  </option>
                ))}
              </Select>
            </Field>
          ) : (
            <>
              <div className="grid gap-4 sm:grid-cols-2">
                <Field label={`${terms.Item} type`}>
                  <Select
                    value={typeId}
                    onChange={(e) => {
                      setTypeId(e.target.value);
                      setFields({});
                    }}
                  >
                    {choices.types.map((t) => (
                      <option key={t.id} value={t.id}>
                        {t.label}
                      </option>
                    ))}
                  </Select>
                </Field>
                <Field label={`${terms.Item} name / label *`}>
                  <Input placeholder="e.g. Dell XPS 13" value={name} onChange={(e) => setName(e.target.value)} />
                </Field>
              </div>
              <AssetFields
                fields={type?.fields ?? []}
                values={fields}
                onChange={(key: string, value: string) => setFields((f) => ({ ...f, [key]: value }))}
              />
            </>
          )}
          <hr className="border-border" />
          <Field label="Reported fault">
            <Textarea
              placeholder="What's wrong / what the customer reported…"
              value={fault}
              onChange={(e) => setFault(e.target.value)}
            />
          </Field>
          <PlanFields
            assignLabel="Assign to"
            priority={priority}
            onPriority={setPriority}
            assignee={assignee}
            onAssignee={setAssignee}
            promised={promised}
            onPromised={setPromised}
            employees={choices.employees}
          />
          <div className={cn("flex justify-end gap-2 pt-2")}>
            <Button variant="ghost" onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={!canCreate}>
              {busy ? "Creating…" : "Create repair ticket"}
            </Button>
          </div>
        </form>
      )}
    </Modal>
  );
}
