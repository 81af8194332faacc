// A repair's photos: thumbnails, a full-screen viewer, and adding pictures reduced in size first.
import { useRef, useState } from "react";
import { ImagePlus, Trash2, X } from "lucide-react";
import { api } from "../../lib/api";
import { errorText, useLoad } from "../../lib/useLoad";
import { downscaleImage } from "../../lib/image";
import { canAction } from "../../lib/access";
import { useApp } from "../../app/appContext";
import { toast } from "../../components/Toast";
import { Button, Card, CardContent, CardHeader, CardTitle, useDialogFocus } from "../../components/ui";
import type { Attachment } from "./records";

/** Only pictures carried in the page itself are shown; anything else could reach outside. */
export const isPicture = (src: unknown): src is string => typeof src === "string" && src.startsWith("data:image/");

export function TicketPhotos({ ticketId }: { ticketId: number }) {
  const { currentUser } = useApp();
  const list = useLoad<Attachment[]>(() => api.listAttachments("ticket", ticketId), [ticketId], "silent");
  const [open, setOpen] = useState<Attachment | null>(null);
  const [adding, setAdding] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const photos = (list.data ?? []).filter((p) => isPicture(p.data));

  async function add(files: File[]) {
    setAdding(true);
    try {
      for (const file of files) {
        let data: string;
        try {
          data = await downscaleImage(file, 1600, 0.82);
        } catch (err) {
          toast.error(err);
          return;
        }
        await api.addAttachment("ticket", ticketId, data, null);
      }
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      setAdding(false);
      await list.reload();
    }
  }

  async function remove(p: Attachment) {
    try {
      await api.deleteAttachment(p.id);
      setOpen(null);
      await list.reload();
    } catch (err) {
      toast.error(errorText(err));
    }
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>Photos</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-wrap gap-2">
        {photos.map((p) => (
          <button
            key={p.id}
            type="button"
            aria-label="Open photo"
            onClick={() => setOpen(p)}
            className="size-20 overflow-hidden rounded-md border border-border focus-visible:outline-2 focus-visible:outline-ring"
          >
            <img src={p.data} alt="" className="size-full object-cover" />
          </button>
        ))}
        <button
          type="button"
          disabled={adding}
          onClick={() => input.current?.click()}
          className="flex size-20 flex-col items-center justify-center gap-1 rounded-md border border-dashed border-border text-sm text-muted-foreground hover:bg-surface-muted focus-visible:outline-2 focus-visible:outline-ring disabled:opacity-50"
        >
          {adding ? (
            "…"
          ) : (
            <>
              <ImagePlus className="size-5" aria-hidden /> Add
            </>
          )}
        </button>
        <input
          ref={input}
          type="file"
          accept="image/*"
          multiple
          hidden
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = "";
            if (files.length > 0) void add(files);
          }}
        />
      </CardContent>
      {open ? (
        <PhotoViewer
          photo={open}
          mayDelete={canAction(currentUser, "delete")}
          onDelete={() => void remove(open)}
          onClose={() => setOpen(null)}
        />
      ) : null}
    </Card>
  );
}

interface PhotoViewerProps {
  photo: Attachment;
  mayDelete: boolean;
  onDelete: () => void;
  onClose: () => void;
}

/** One photo over the whole window. A dialog like any other: the focus stays in it, Escape closes. */
function PhotoViewer({ photo, mayDelete, onDelete, onClose }: PhotoViewerProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  // The close button first, so that Enter never deletes a photo that was only looked at.
  useDialogFocus(true, panel, onClose, () => close.current);
  return (
    <div
      ref={panel}
      className="window-layer fixed inset-0 z-50 flex items-center justify-center bg-black/85"
      role="dialog"
      aria-modal="true"
      aria-label="Photo"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="absolute right-4 top-4 flex gap-2">
        {mayDelete ? (
          <Button variant="danger" size="sm" onClick={onDelete}>
            <Trash2 className="size-4" aria-hidden /> Delete
          </Button>
        ) : null}
        <Button ref={close} variant="secondary" size="sm" aria-label="Close" onClick={onClose}>
          <X className="size-4" aria-hidden />
        </Button>
      </div>
      <img src={photo.data} alt="Photo" className="max-h-[85vh] max-w-[90vw] object-contain" />
    </div>
  );
}
