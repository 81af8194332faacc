// A repair's customer signatures: the drop-off agreement and the collection confirmation, each
// drawn on a pad with the shop's terms above it, and replaced when signed again.
import { useCallback, useEffect, useId, useRef, useState, type PointerEvent } from "react";
import { Eraser, PenLine, Trash2 } from "lucide-react";
import { api } from "../../lib/api";
import { errorText, useLoad } from "../../lib/useLoad";
import { useAction } from "../../lib/useAction";
import { formatDateTime } from "../../lib/format";
import { canAction } from "../../lib/access";
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { confirm } from "../../components/Confirm";
import { Field } from "../../components/Field";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Modal } from "../../components/ui";
import { isPicture } from "./TicketPhotos";
import type { Signature } from "./records";

export type SignatureKind = "intake" | "pickup";

const KIND_NAME: Record<SignatureKind, string> = { intake: "Drop-off", pickup: "Collection" };
const PAD_TITLE: Record<SignatureKind, string> = { intake: "Drop-off signature", pickup: "Collection signature" };

/** The terms as the signer reads them: every {shop} is the shop's name. */
export function fillTerms(text: string | undefined, shop: string): string {
  return (text ?? "").split("{shop}").join(shop);
}

/** The line under the signatures: which of the two are there. */
export function signedLine(signatures: Pick<Signature, "kind">[]): string {
  const has = (k: SignatureKind) => signatures.some((s) => s.kind === k);
  const part = (k: SignatureKind) => (has(k) ? `✓ ${KIND_NAME[k]} signed` : `${KIND_NAME[k]} not signed`);
  return `${part("intake")} · ${part("pickup")}`;
}

export function SignaturesCard({ ticketId, customerName }: { ticketId: number; customerName: string }) {
  const { currentUser, settings } = useApp();
  const list = useLoad<Signature[]>(() => api.listSignatures(ticketId), [ticketId], "silent");
  const terms = useLoad(() => api.getSignatureTerms(), [], "silent");
  const [signing, setSigning] = useState<SignatureKind | null>(null);
  const signatures = list.data ?? [];
  const mayRemove = canAction(currentUser, "delete");

  async function remove(s: Signature) {
    const yes = await confirm({ title: "Remove this signature?", confirmText: "Remove", danger: true });
    if (!yes) return;
    try {
      await api.deleteSignature(s.id);
    } catch (err) {
      toast.error(errorText(err));
    }
    await list.reload();
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>Signatures</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div className="flex flex-wrap gap-2">
          {(["intake", "pickup"] as const).map((kind) => (
            <Button key={kind} variant="secondary" size="sm" onClick={() => setSigning(kind)}>
              <PenLine className="size-4" aria-hidden /> {KIND_NAME[kind]}
            </Button>
          ))}
        </div>
        {signatures.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            No signatures yet. Capture the customer's agreement at drop-off and collection.
          </p>
        ) : (
          <>
            <ul className="flex flex-col gap-3">
              {signatures.map((s) => (
                <li key={s.id} className="flex flex-col gap-1">
                  <div className="flex items-center justify-between gap-2">
                    <span className="text-sm font-medium">{KIND_NAME[s.kind as SignatureKind] ?? s.kind}</span>
                    {mayRemove ? (
                      <Button variant="ghost" size="sm" aria-label="Remove signature" onClick={() => void remove(s)}>
                        <Trash2 className="size-4 text-danger" aria-hidden />
                      </Button>
                    ) : null}
                  </div>
                  {isPicture(s.image) ? (
                    <img src={s.image} alt="Signature" className="h-16 w-full rounded-md border border-border bg-white object-contain" />
                  ) : null}
                  <div className="text-sm text-muted-foreground">
                    <span data-selectable>{s.signer_name}</span> · {formatDateTime(s.signed_at)}
                  </div>
                </li>
              ))}
            </ul>
            <p className="text-sm text-muted-foreground">{signedLine(signatures)}</p>
          </>
        )}
      </CardContent>
      <SignaturePadModal
        kind={signing}
        ticketId={ticketId}
        customerName={customerName}
        terms={signing ? fillTerms(terms.data?.[signing], settings.shop_name ?? "") : ""}
        onClose={() => setSigning(null)}
        onSaved={() => {
          setSigning(null);
          void list.reload();
        }}
      />
    </Card>
  );
}

interface Point {
  x: number;
  y: number;
}

const INK = "#111827";
const INK_WIDTH = 2.2;

export interface SignaturePadModalProps {
  /** The kind being signed; none keeps the dialog closed. */
  kind: SignatureKind | null;
  ticketId: number;
  customerName: string;
  /** The terms exactly as shown, which are stored with the signature. */
  terms: string;
  onClose: () => void;
  onSaved: () => void;
}

export function SignaturePadModal({ kind, ticketId, customerName, terms, onClose, onSaved }: SignaturePadModalProps) {
  const [name, setName] = useState(customerName);
  const [drawn, setDrawn] = useState(false);
  const { busy: saving, run } = useAction("Couldn't save signature");
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const stroke = useRef<Point | null>(null);
  // How many on-screen units one unit of the page's layout takes: 2 at the 200 % display size.
  const scale = useRef(1);
  const open = kind !== null;
  const padLabel = useId();

  // Each opening starts from the customer's name and an empty pad.
  useEffect(() => {
    if (!open) return;
    setName(customerName);
    setDrawn(false);
  }, [open, customerName]);

  /**
   * The pen as the canvas's drawing state: on-screen units, whatever the pixel density. The
   * stroke grows with the display size as the pad itself does, so a signature is as bold in the
   * stored picture whatever the size it was drawn at.
   */
  const pen = (c: HTMLCanvasElement, ratio: number) => {
    const ctx = c.getContext("2d");
    if (!ctx) return null;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.lineWidth = INK_WIDTH * scale.current;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = INK;
    return ctx;
  };

  /** Sizes the backing store to the box; a resize keeps what is drawn, scaled to the new box. */
  const fit = useCallback((keep: boolean) => {
    const c = canvas.current;
    if (!c) return;
    const box = c.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    // The box is measured on screen, the layout width before the display size's zoom.
    scale.current = c.offsetWidth > 0 ? box.width / c.offsetWidth : 1;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(box.width * ratio);
    const height = Math.round(box.height * ratio);
    if (keep && c.width === width && c.height === height) return;
    let copy: HTMLCanvasElement | null = null;
    if (keep && c.width > 0 && c.height > 0) {
      copy = document.createElement("canvas");
      copy.width = c.width;
      copy.height = c.height;
      copy.getContext("2d")?.drawImage(c, 0, 0);
    }
    c.width = width;
    c.height = height;
    const ctx = pen(c, ratio);
    if (!ctx) return;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, box.width, box.height);
    if (copy) ctx.drawImage(copy, 0, 0, box.width, box.height);
  }, []);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      fit(false);
      setDrawn(false);
    });
    const c = canvas.current;
    const watch = typeof ResizeObserver === "function" && c ? new ResizeObserver(() => fit(true)) : null;
    if (c) watch?.observe(c);
    return () => {
      cancelAnimationFrame(frame);
      watch?.disconnect();
    };
  }, [open, fit]);

  const segment = (c: HTMLCanvasElement, from: Point, to: Point) => {
    const ctx = pen(c, window.devicePixelRatio || 1);
    if (!ctx) return;
    ctx.beginPath();
    ctx.moveTo(from.x, from.y);
    ctx.lineTo(to.x, to.y);
    ctx.stroke();
  };

  const at = (e: PointerEvent<HTMLCanvasElement>): Point => {
    const box = e.currentTarget.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  };

  function down(e: PointerEvent<HTMLCanvasElement>) {
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const p = at(e);
    stroke.current = p;
    // A tap leaves a dot, so a press without a move still counts as drawn.
    segment(e.currentTarget, p, p);
    setDrawn(true);
  }

  function move(e: PointerEvent<HTMLCanvasElement>) {
    const from = stroke.current;
    if (!from) return;
    const p = at(e);
    segment(e.currentTarget, from, p);
    stroke.current = p;
  }

  const end = () => {
    stroke.current = null;
  };

  function clear() {
    const c = canvas.current;
    if (c) {
      const ratio = window.devicePixelRatio || 1;
      const ctx = pen(c, ratio);
      if (ctx) {
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, c.width / ratio, c.height / ratio);
      }
    }
    setDrawn(false);
  }

  function save() {
    if (!kind || !drawn || saving) return;
    const signer = name.trim();
    if (signer === "") {
      toast.error("Please enter the signer's name.");
      return;
    }
    const c = canvas.current;
    if (!c) return;
    return run(async () => {
      await api.addSignature(ticketId, kind, signer, terms, c.toDataURL("image/png"));
      onSaved();
    });
  }

  return (
    <Modal open={open} onClose={onClose} title={kind ? PAD_TITLE[kind] : ""}>
      <div className="flex flex-col gap-4">
        <div className="max-h-40 overflow-y-auto whitespace-pre-wrap rounded-md border border-border bg-surface-muted p-3 text-sm">
          {terms}
        </div>
        <Field label="Signer's name">
          <Input value={name} placeholder="Full name" onChange={(e) => setName(e.target.value)} />
        </Field>
        <div>
          <div className="mb-1.5 flex items-center justify-between gap-2">
            <span id={padLabel} className="text-sm font-medium text-muted-foreground">
              Sign below
            </span>
            <button
              type="button"
              onClick={clear}
              className="inline-flex items-center gap-1 rounded-sm text-sm text-primary underline-offset-4 hover:underline focus-visible:outline-2 focus-visible:outline-ring"
            >
              <Eraser className="size-4" aria-hidden /> Clear
            </button>
          </div>
          <canvas
            ref={canvas}
            role="img"
            aria-labelledby={padLabel}
            className="block h-48 w-full touch-none rounded-md border border-border bg-white"
            onPointerDown={down}
            onPointerMove={move}
            onPointerUp={end}
            onPointerLeave={end}
            onPointerCancel={end}
          />
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!drawn || saving} onClick={() => void save()}>
            Save signature
          </Button>
        </div>
      </div>
    </Modal>
  );
}
