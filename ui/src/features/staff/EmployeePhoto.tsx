// Employees' photos on the staff card: one hidden file input for the whole card, the photo an
// owner clicks to change it, and the checks a chosen picture passes before it is stored.
import { useRef, type ChangeEvent, type RefObject } from "react";
import { Camera } from "lucide-react";
import { api } from "../../lib/api";
import { downscaleImage } from "../../lib/image";
import type { Employee } from "../../lib/records";
import { toast } from "../../components/Toast";
import { Avatar } from "../../components/ui";
import { PHOTO_MAX_BYTES, reloadAfter } from "./staffRules";

export interface PhotoChooser {
  fileInput: RefObject<HTMLInputElement>;
  /** Opens the file dialog for the photo of employee `id`. */
  pick: (id: number) => void;
  /** Stores the chosen file, downscaled, as that employee's photo. */
  chosen: (e: ChangeEvent<HTMLInputElement>) => Promise<void>;
}

export function usePhotoChooser(reload: () => void): PhotoChooser {
  const target = useRef<number | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const pick = (id: number) => {
    target.current = id;
    fileInput.current?.click();
  };

  const chosen = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    const id = target.current;
    if (!file || id === null) return;
    if (file.size > PHOTO_MAX_BYTES) {
      toast.error("That photo is too large. Please choose an image under 1 MB.");
      return;
    }
    let dataUrl: string;
    try {
      dataUrl = await downscaleImage(file, 256, 0.85);
    } catch (err) {
      toast.error(err);
      return;
    }
    void reloadAfter(api.setEmployeeAvatar(id, dataUrl), reload);
  };

  return { fileInput, pick, chosen };
}

/** The card's one file input, out of sight and out of the tab order. */
export function PhotoFileInput({ chooser }: { chooser: PhotoChooser }) {
  return (
    <input
      ref={chooser.fileInput}
      type="file"
      accept="image/*"
      className="hidden"
      tabIndex={-1}
      aria-hidden
      onChange={(e) => void chooser.chosen(e)}
    />
  );
}

/** An employee's photo: a button that changes it when `onPick` is given, the picture alone otherwise. */
export function EmployeePhoto({ emp, onPick }: { emp: Employee; onPick?: () => void }) {
  if (!onPick) return <Avatar name={emp.name} avatar={emp.avatar} className="size-9" />;
  return (
    <button
      type="button"
      aria-label="Change photo"
      title="Change photo"
      onClick={onPick}
      className="group relative shrink-0 rounded-full"
    >
      <Avatar name={emp.name} avatar={emp.avatar} className="size-9" />
      <span className="absolute inset-0 hidden items-center justify-center rounded-full bg-black/40 text-white group-hover:flex">
        <Camera className="size-4" aria-hidden />
      </span>
    </button>
  );
}
