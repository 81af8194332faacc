// A repair's customer signatures: the drop-off agreement and the collection confirmation, each
// drawn on a pad with the shop's terms above it, and replaced when signed again.
import { useCallback, useEffect, useId, useRef, useState, type PointerEvent } from "react";
import { Eraser, PenLine, Trash2 } from "lucide-react";
import { api } from "../../lib/api";
import { errorText, useLoad } from "../../lib/useLoad";
import { useAction } from "../../lib/useAction";
import { formatDateTime } from "../../lib/format";
import { pointerIn, rootZoom, type CssPoint } from "../../lib/pointer";
import { canAction } from "../../lib/access";
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { confirm } from "../../components/Confirm";
import { Button, Card, CardContent, CardHeader, CardTitle, Input, Label, Modal } from "../../components/ui";
import { isPicture } from "./TicketPhotos";
import { extendSpan, holdsInk, onPad, padInk, type PadInk, type PadPoint, type StrokeSpan } from "./signatureStrokes";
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

const INK = "#111827";
/** The pen's width in the pad's own CSS pixels on a pad of its full height. */
const INK_WIDTH = 2.2;
/** The pad's full height (12rem); where the dialog's room is short it is lower. */
const PAD_HEIGHT = 192;

/** Said on a pad that holds ink too small to be a signature. */
export const STROKE_HINT = "Sign with a stroke across the pad.";

/**
 * The stroke being drawn: the pointer drawing it, where it was last on the pad (none at pen down;
 * as fractions of the pad, so that it follows the picture when the pad is resized) and its place
 * among the pad's strokes (-1 until it touches the pad).
 */
interface PenStroke {
  pointer: number;
  at: PadPoint | null;
  index: number;
}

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
  // What the pad holds since it was opened or cleared, judged from the spans of the strokes that
  // touched it (in the pad's own coordinates): a press beside the pad leaves it empty.
  const [held, setHeld] = useState<PadInk>("none");
  const spans = useRef<StrokeSpan[]>([]);
  const stroke = useRef<PenStroke | null>(null);
  const forget = useCallback(() => {
    spans.current = [];
    stroke.current = null;
    setHeld("none");
  }, []);
  const { busy: saving, run } = useAction("Couldn't save signature");
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const padArea = useRef<HTMLDivElement | null>(null);
  const open = kind !== null;
  const padLabel = useId();
  const nameId = useId();

  // Each opening starts from the customer's name and an empty pad.
  useEffect(() => {
    if (!open) return;
    setName(customerName);
    forget();
  }, [open, customerName, forget]);

  /**
   * The pen as the canvas's drawing state: the pad's own CSS pixels, whatever the display size
   * and pixel density (the backing store holds one pixel per window pixel, so the ink is sharp).
   */
  const pen = (c: HTMLCanvasElement) => {
    const ctx = c.getContext("2d");
    if (!ctx) return null;
    const ratio = c.clientWidth > 0 ? c.width / c.clientWidth : 1;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    // As bold against the pad's height on a lower pad, so every stored picture prints alike in
    // the job sheet's box of a fixed height.
    ctx.lineWidth = (INK_WIDTH * Math.min(c.clientHeight || PAD_HEIGHT, PAD_HEIGHT)) / PAD_HEIGHT;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = INK;
    return ctx;
  };

  /** Sizes the backing store to the box; a resize keeps what is drawn, scaled to the new box. */
  const fit = useCallback((keep: boolean) => {
    const c = canvas.current;
    if (!c) return;
    const [w, h] = [c.clientWidth, c.clientHeight];
    if (w === 0 || h === 0) return;
    const ratio = rootZoom() * (window.devicePixelRatio || 1);
    const width = Math.round(w * ratio);
    const height = Math.round(h * ratio);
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
    const ctx = pen(c);
    if (!ctx) return;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, w, h);
    // The ink is scaled with the box, as the strokes' spans are, being fractions of it.
    if (copy) ctx.drawImage(copy, 0, 0, w, h);
  }, []);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      fit(false);
      forget();
      // Where the dialog's room is short (a large display size), the pad is brought into view.
      padArea.current?.scrollIntoView?.({ block: "nearest" });
    });
    const c = canvas.current;
    const watch = typeof ResizeObserver === "function" && c ? new ResizeObserver(() => fit(true)) : null;
    if (c) watch?.observe(c);
    return () => {
      cancelAnimationFrame(frame);
      watch?.disconnect();
    };
  }, [open, fit, forget]);

  /**
   * Ink from one point of the pen to the next (a press that doesn't move leaves a dot), and the
   * stroke's span grown by what of it lies on the pad.
   */
  const segment = (c: HTMLCanvasElement, s: PenStroke, css: CssPoint) => {
    const ctx = pen(c);
    const to = onPad(css, c.clientWidth, c.clientHeight);
    if (!ctx || !to) return;
    const from = s.at ?? to;
    s.at = to;
    ctx.beginPath();
    if (from.x === to.x && from.y === to.y) {
      // A line of no length draws nothing in a canvas, whatever its caps.
      ctx.fillStyle = INK;
      ctx.arc(css.x, css.y, ctx.lineWidth / 2, 0, 2 * Math.PI);
      ctx.fill();
    } else {
      ctx.moveTo(from.x * c.clientWidth, from.y * c.clientHeight);
      ctx.lineTo(css.x, css.y);
      ctx.stroke();
    }
    const span = extendSpan(s.index < 0 ? null : spans.current[s.index], from, to);
    if (!span) return;
    if (s.index < 0) s.index = spans.current.push(span) - 1;
    else spans.current[s.index] = span;
    setHeld(padInk(spans.current));
  };

  // One pen at a time: a second finger on the pad draws nothing, so that two touches are never
  // joined into one stroke between them.
  function down(e: PointerEvent<HTMLCanvasElement>) {
    if (e.isPrimary === false) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const s: PenStroke = { pointer: e.pointerId, at: null, index: -1 };
    stroke.current = s;
    segment(e.currentTarget, s, pointerIn(e.currentTarget, e));
  }

  function move(e: PointerEvent<HTMLCanvasElement>) {
    const s = stroke.current;
    if (!s || s.pointer !== e.pointerId) return;
    segment(e.currentTarget, s, pointerIn(e.currentTarget, e));
  }

  function end(e: PointerEvent<HTMLCanvasElement>) {
    if (stroke.current?.pointer === e.pointerId) stroke.current = null;
  }

  function clear() {
    const c = canvas.current;
    const ctx = c ? pen(c) : null;
    if (c && ctx) {
      ctx.fillStyle = "#ffffff";
      ctx.fillRect(0, 0, c.clientWidth, c.clientHeight);
    }
    forget();
  }

  function save() {
    if (!kind || held !== "mark" || saving) return;
    const signer = name.trim();
    if (signer === "") {
      toast.error("Please enter the signer's name.");
      return;
    }
    const c = canvas.current;
    const ctx = c?.getContext("2d");
    if (!c || !ctx) return;
    // What is stored is what the pad holds: a pad the engine drew nothing on is empty.
    if (!holdsInk(ctx.getImageData(0, 0, c.width, c.height).data)) {
      forget();
      return;
    }
    return run(async () => {
      await api.addSignature(ticketId, kind, signer, terms, c.toDataURL("image/png"));
      onSaved();
    });
  }

  return (
    <Modal
      open={open}
      onClose={onClose}
      title={kind ? PAD_TITLE[kind] : ""}
      dirty={held !== "none"}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={held !== "mark" || saving} onClick={() => void save()}>
            Save signature
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <div className="max-h-40 overflow-y-auto whitespace-pre-wrap rounded-md border border-border bg-surface-muted p-3 text-sm">
          {terms}
        </div>
        {/* The name on the pad's own row, so that both fit where the dialog's room is short. */}
        <div className="flex items-center gap-3">
          <Label htmlFor={nameId} className="mb-0 whitespace-nowrap">
            Signer's name
          </Label>
          <Input id={nameId} value={name} placeholder="Full name" onChange={(e) => setName(e.target.value)} />
        </div>
        <div ref={padArea}>
          <div className="mb-1 flex items-center justify-between gap-2">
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
          {/* As tall as the dialog's room allows beside its title, the name, the label and the buttons,
              between 2.75 and 12 rem: the name being typed and the pad are seen together when it opens. */}
          <div className="relative">
            <canvas
              ref={canvas}
              role="img"
              aria-labelledby={padLabel}
              className="block h-[clamp(2.75rem,calc(100cqh-16rem),12rem)] w-full touch-none rounded-md border border-border bg-white"
              onPointerDown={down}
              onPointerMove={move}
              onPointerUp={end}
              onPointerLeave={end}
              onPointerCancel={end}
            />
            {/* Over the pad's foot, where the pen is: the pen passes through it to the pad. */}
            <p
              role="status"
              className="pointer-events-none absolute inset-x-0 bottom-1 flex justify-center text-center text-sm leading-tight"
            >
              {held === "speck" ? <span className="rounded-sm bg-white/90 px-1.5 text-[#374151]">{STROKE_HINT}</span> : null}
            </p>
          </div>
        </div>
      </div>
    </Modal>
  );
}
