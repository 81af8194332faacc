import { describe, expect, it } from "vitest";
import { numberForm, readNumberCell } from "./numberCells";

const forms = {
  en: numberForm("en-US"),
  gb: numberForm("en-GB"),
  de: numberForm("de-DE"),
  fr: numberForm("fr-FR"),
  ch: numberForm("de-CH"),
  in: numberForm("en-IN"),
};
type Form = keyof typeof forms;
const NO = "unreadable";

const read = (form: Form, cell: string | undefined) => {
  const r = readNumberCell(cell, forms[form]);
  return "unreadable" in r ? NO : r.value;
};

describe("a figure read as the shop's locale writes it", () => {
  it.each<[Form, string | undefined, number | null | typeof NO]>([
    // The same price as an English and a German spreadsheet write it, each read in its own shop and
    // refused in the other's: never a figure a hundred or a thousand times off.
    ["en", "$1,299.50", 1299.5],
    ["en", "1,234.50", 1234.5],
    ["de", "1,234.50", NO],
    ["de", "€1.234,50", 1234.5],
    ["de", "1.234,50 €", 1234.5],
    ["en", "1.234,50", NO],
    ["de", "45,00", 45],
    ["en", "45,00", NO],
    ["gb", "€45,00", NO],
    ["de", "2,35", 2.35],
    ["en", "2,35", NO],
    ["de", "45.00", NO],
    ["en", "45.00", 45],
    // Grouping: the dot groups thousands in German, so "1.234" is a thousand and more.
    ["de", "1.234", 1234],
    ["de", "12.345.678", 12345678],
    ["de", "1.2345", NO],
    ["de", "1.23.456", NO],
    ["en", "1,234,567.5", 1234567.5],
    ["en", "12,34", NO],
    ["en", ",123", NO],
    ["en", "1234567.5", 1234567.5],
    ["de", "1234567,5", 1234567.5],
    // French groups with a space: an ordinary one, a no-break space or a narrow one.
    ["fr", "1 234,50", 1234.5],
    ["fr", "1\u00a0234,50 €", 1234.5],
    ["fr", "1\u202f234\u202f567,5\u00a0€", 1234567.5],
    ["fr", "1.234,50", NO],
    ["fr", "12 pcs", 12],
    ["ch", "CHF 1'234.50", 1234.5],
    ["ch", "1\u2019234.50", 1234.5],
    ["in", "₹12,34,567.50", 1234567.5],
    ["in", "1,234,567.50", 1234567.5],
    ["in", "12,3,567", NO],
    // Signs: before or after the currency, after the number, a minus sign, brackets.
    ["de", "-45,00", -45],
    ["de", "-€45,00", -45],
    ["de", "€-45,00", -45],
    ["de", "45,00-", -45],
    ["de", "\u22122,5", -2.5],
    ["en", "($45.00)", -45],
    ["en", "(€ 45)", -45],
    ["en", "+3", 3],
    ["en", "--5", NO],
    ["en", "-(5)", NO],
    ["en", "(-5)", NO],
    ["en", "-3.5", -3.5],
    // Decimal marks at either end, units and codes around the number.
    ["en", ".5", 0.5],
    ["de", ",5", 0.5],
    ["en", "12.", 12],
    ["en", "EUR 45.00", 45],
    ["en", "Rs.45", 45],
    ["de", "12 Stk.", 12],
    ["en", "  7 ", 7],
    ["en", "0", 0],
    // None: a blank cell, a dash, no cell at all.
    ["en", "", null],
    ["en", "   ", null],
    ["en", "-", null],
    ["de", "—", null],
    ["en", undefined, null],
    // Anything that is not one number.
    ["en", "n/a", NO],
    ["en", ".", NO],
    ["en", "1-2", NO],
    ["en", "1.2.3", NO],
    ["en", "12 pcs 3", NO],
    ["en", "1e5", NO],
    ["en", "50%", NO],
    ["en", "1 234", NO],
    ["en", "9".repeat(400), NO],
  ])("%s reads %j as %j", (form, cell, value) => {
    expect(read(form, cell)).toBe(value);
  });

  it("takes the separators and the form shown from the locale, the engine's own for a tag it can't use", () => {
    expect([forms.en.decimal, forms.de.decimal, forms.fr.decimal]).toEqual([".", ",", ","]);
    expect([forms.en.sample, forms.de.sample]).toEqual(["1,234.56", "1.234,56"]);
    expect([forms.in.primary, forms.in.secondary, forms.en.secondary]).toEqual([3, 2, 3]);
    const fallback = numberForm(undefined).decimal;
    expect(numberForm("not a tag!").decimal).toBe(fallback);
    expect(numberForm("").decimal).toBe(fallback);
  });
});
