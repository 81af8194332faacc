// Reduces a chosen picture to a JPEG data URL no larger than a given longest side, so that the
// pictures stored inside the database (logo, staff photos, attachments) stay small.

export interface ImagePlatform {
  readAsDataUrl(file: Blob): Promise<string>;
  loadImage(src: string): Promise<{ width: number; height: number; source: CanvasImageSource }>;
  createCanvas(width: number, height: number): {
    getContext(kind: "2d"): Pick<CanvasRenderingContext2D, "drawImage" | "fillRect" | "fillStyle"> | null;
    toDataURL(type: string, quality: number): string;
  };
}

export function scaledSize(width: number, height: number, longestSide: number): { width: number; height: number } {
  const factor = Math.min(1, longestSide / Math.max(width, height));
  // A very thin picture keeps at least one pixel across: an empty canvas encodes to no image.
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

const browserPlatform: ImagePlatform = {
  readAsDataUrl(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error ?? new Error("could not read file"));
      reader.readAsDataURL(file);
    });
  },
  loadImage(src) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight, source: img });
      img.onerror = () => reject(new Error("could not load image"));
      img.src = src;
    });
  },
  createCanvas(width, height) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
};

/**
 * What a person is told of a file that is no picture the web view can read: its own name (as they
 * chose it; a file without one is "the file").
 */
export function notAPictureText(file: Blob): string {
  const name = typeof (file as Partial<File>).name === "string" ? (file as File).name : "";
  return `Couldn't load ${name.trim() === "" ? "the file" : name}: it isn't a picture.`;
}

export async function downscaleImage(
  file: Blob,
  longestSide = 1600,
  quality = 0.82,
  platform: ImagePlatform = browserPlatform,
): Promise<string> {
  const dataUrl = await platform.readAsDataUrl(file);
  let img: Awaited<ReturnType<ImagePlatform["loadImage"]>>;
  try {
    img = await platform.loadImage(dataUrl);
  } catch {
    throw new Error(notAPictureText(file));
  }
  if (!(img.width > 0 && img.height > 0)) throw new Error(notAPictureText(file));
  const size = scaledSize(img.width, img.height, longestSide);
  const canvas = platform.createCanvas(size.width, size.height);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no canvas context");
  // JPEG has no transparency: the encoder would turn transparent areas black, so a logo with a
  // transparent background is laid on white first.
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.drawImage(img.source, 0, 0, size.width, size.height);
  return canvas.toDataURL("image/jpeg", quality);
}
