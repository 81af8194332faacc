import { describe, expect, it } from "vitest";
import { csvCell, csvFile, csvText } from "./csv";

describe("csv", () => {
  it.each([
    ["plain", "plain"],
    [1234.5, "1234.5"],
    [0.1 + 0.2, "0.30000000000000004"],
    [-5, "-5"],
    ["a,b", '"a,b"'],
    ['12" screen', '"12"" screen"'],
    ["two\nlines", '"two\nlines"'],
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+1 555", "'+1 555"],
    ["-cable", "'-cable"],
    ["@home", "'@home"],
    ["\tx", "'\tx"],
    ["\rx", "\"'\rx\""],
    ["=a,b", "\"'=a,b\""],
    ["", ""],
  ])("cell %j", (value, text) => expect(csvCell(value)).toBe(text));

  it("starts the file with the UTF-8 byte-order mark, then the text's UTF-8 bytes", async () => {
    const file = csvFile(csvText([["Café", "Tavrel — Report"], ["x", 1.5]]));
    expect(file.type).toBe("text/csv;charset=utf-8");
    const bytes = new Uint8Array(await file.arrayBuffer());
    expect(Array.from(bytes.slice(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes.slice(3))).toBe("Café,Tavrel — Report\nx,1.5");
    expect(Array.from(bytes.slice(3, 8))).toEqual([0x43, 0x61, 0x66, 0xc3, 0xa9]);
  });
});
