import { describe, expect, it } from "vitest";
import { downscaleImage, scaledSize, type ImagePlatform } from "./image";

function platform(width: number, height: number, opts: { noContext?: boolean; undecodable?: boolean; readError?: Error } = {}) {
  const drawn: (string | number)[][] = [];
  const encoded: [string, number][] = [];
  let canvasSize: number[] = [];
  const p: ImagePlatform = {
    readAsDataUrl: () => (opts.readError ? Promise.reject(opts.readError) : Promise.resolve("data:image/png;base64,AAAA")),
    loadImage: () =>
      opts.undecodable ? Promise.reject(new Event("error")) : Promise.resolve({ width, height, source: {} as CanvasImageSource }),
    createCanvas: (w, h) => {
      canvasSize = [w, h];
      return {
        getContext: () => {
          if (opts.noContext) return null;
          const ctx = {
            fillStyle: "",
            fillRect: (...r: number[]) => void drawn.push(["fill", ctx.fillStyle, ...r]),
            drawImage: (_img: unknown, ...r: number[]) => void drawn.push(["image", ...r]),
          };
          return ctx as never;
        },
        toDataURL: (type, q) => {
          encoded.push([type, q]);
          return "data:image/jpeg;base64,BBBB";
        },
      };
    },
  };
  return { p, drawn, encoded, size: () => canvasSize };
}

const file = new Blob(["x"]);

describe("downscaleImage", () => {
  it.each([
    [4000, 3000, 1600, [1600, 1200]],
    [3000, 4000, 1600, [1200, 1600]],
    [300, 200, 1600, [300, 200]],
    [1000, 333, 512, [512, 170]],
    [999, 1, 256, [256, 1]],
    [257, 3, 256, [256, 3]],
  ])("%dx%d within %d gives %j", (w, h, side, expected) => {
    expect(scaledSize(w, h, side)).toEqual({ width: expected[0], height: expected[1] });
  });

  it("draws the whole picture into the new size and encodes JPEG at the given quality", async () => {
    const f = platform(4000, 3000);
    await expect(downscaleImage(file, undefined, undefined, f.p)).resolves.toBe("data:image/jpeg;base64,BBBB");
    expect(f.size()).toEqual([1600, 1200]);
    // White goes down first, so transparent areas do not come out black in the JPEG.
    expect(f.drawn).toEqual([
      ["fill", "#fff", 0, 0, 1600, 1200],
      ["image", 0, 0, 1600, 1200],
    ]);
    expect(f.encoded).toEqual([["image/jpeg", 0.82]]);

    const logo = platform(2048, 1024);
    await downscaleImage(file, 512, 0.9, logo.p);
    expect([logo.size(), logo.encoded]).toEqual([[512, 256], [["image/jpeg", 0.9]]]);
  });

  it("re-encodes a picture that already fits", async () => {
    const f = platform(300, 200);
    await downscaleImage(file, 1600, 0.82, f.p);
    expect(f.size()).toEqual([300, 200]);
    expect(f.encoded).toHaveLength(1);
  });

  it.each([
    ["an undecodable file", { undecodable: true }, "Couldn't load the file: it isn't a picture."],
    ["a picture without size", { width: 0 }, "Couldn't load the file: it isn't a picture."],
    ["no drawing context", { noContext: true }, "no canvas context"],
    ["a read failure", { readError: new Error("NotReadableError") }, "NotReadableError"],
  ])("fails on %s", async (_n, o, message) => {
    const opts = o as { undecodable?: boolean; noContext?: boolean; readError?: Error; width?: number };
    const f = platform(opts.width ?? 800, 600, opts);
    await expect(downscaleImage(file, 1600, 0.82, f.p)).rejects.toThrow(message);
  });

  it.each([
    ["notes.txt", "Couldn't load notes.txt: it isn't a picture."],
    // A name is the person's own text, written as it is: no markup is read from it.
    ["<b>scan</b> & co.pdf", "Couldn't load <b>scan</b> & co.pdf: it isn't a picture."],
    ["   ", "Couldn't load the file: it isn't a picture."],
  ])("names the file %j that is no picture", async (name, message) => {
    const f = platform(800, 600, { undecodable: true });
    await expect(downscaleImage(new File(["x"], name), 1600, 0.82, f.p)).rejects.toThrow(message);
    const empty = platform(0, 600);
    await expect(downscaleImage(new File(["x"], name), 1600, 0.82, empty.p)).rejects.toThrow(message);
  });
});
