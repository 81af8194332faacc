import { describe, expect, it } from "vitest";
import { chooseNumberForm, numberForm, numberForms, readNumberCell } from "./numberCells";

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
    // A leading 0 is never a group of thousands: a cost of 0,125 is never 125.
    ["en", "0,125", NO],
    ["de", "0.125", NO],
    ["ch", "0'125", NO],
    ["fr", "0 125", NO],
    ["en", "01,234", NO],
    ["en", "0.125", 0.125],
    ["de", "0,125", 0.125],
    ["en", "10,125", 10125],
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
    // Letters are a currency or, after the number, a unit; any other word makes no figure of it.
    ["en", "TBC 5", NO],
    ["en", "version 2", NO],
    ["en", "12abc", NO],
    ["en", "abc12", NO],
    ["de", "ca. 12", NO],
    ["en", "12 pcs pcs", NO],
    ["en", "€12 EUR", NO],
    ["en", "pcs 12", NO],
    ["en", "R$ 12.50", 12.5],
    ["en", "GBP 3", 3],
    ["en", "12kg", 12],
    ["en", "4 x", 4],
    ["de", "12,50 EUR", 12.5],
    ["de", "3 kr", 3],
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

describe("the number form a file is read in", () => {
  const sample = (locale: string) => numberForms(numberForm(locale)).map((f) => f.sample);
  it("offers the known forms, the shop's first and with its own group sizes", () => {
    expect(sample("en-IE")).toEqual(["1,234.56", "1.234,56", "1 234,56", "1'234.56"]);
    expect(sample("de-DE")).toEqual(["1.234,56", "1,234.56", "1 234,56", "1'234.56"]);
    expect(sample("fr-FR")).toEqual(["1 234,56", "1,234.56", "1.234,56", "1'234.56"]);
    expect(sample("de-CH")).toEqual(["1'234.56", "1,234.56", "1.234,56", "1 234,56"]);
    const india = numberForms(numberForm("en-IN"))[0];
    expect(readNumberCell("12,34,567.50", india)).toEqual({ value: 1234567.5 });
  });

  // The cost and stock cells of one list as a spreadsheet saves it in each language.
  const lists = {
    german: ["0,125", "0,045", "1,250", "2.500", "12.000", "1.200"],
    french: ["0,125", "0,045", "1,250", "2\u00a0500", "12\u202f000", "1\u00a0200"],
    swiss: ["0.125", "0.045", "1.250", "2'500", "12\u2019000", "1'200"],
    english: ["0.125", "0.045", "1.250", "2,500", "12,000", "1,200"],
  };
  it.each<[string, string, string, string, string[], string[]]>([
    // The file, the shop's locale => the form and what decided it; the file's cells, and those
    // that read two ways. How the file separates its cells plays no part (the dialog's table).
    ["a German list", "en-IE", "1.234,56", "file", lists.german, []],
    ["a German list", "de-DE", "1.234,56", "file", lists.german, []],
    ["a French list", "en-IE", "1 234,56", "file", lists.french, []],
    ["a French list", "de-DE", "1 234,56", "file", lists.french, []],
    ["a Swiss list", "en-IE", "1'234.56", "file", lists.swiss, []],
    ["a Swiss list", "de-DE", "1'234.56", "file", lists.swiss, []],
    ["an English list", "en-IE", "1,234.56", "file", lists.english, []],
    ["an English list", "de-DE", "1,234.56", "file", lists.english, []],
    ["a decimal comma", "en-IE", "1.234,56", "file", ["45,00"], []],
    ["a decimal comma", "fr-FR", "1 234,56", "file", ["45,00"], []],
    ["a comma grouping thousands", "de-DE", "1,234.56", "file", ["1,234.50", "1,250"], []],
    ["whole numbers", "de-DE", "1.234,56", "shop", ["12", "3", "", "-"], []],
    ["no figures", "en-IE", "1,234.56", "shop", [], []],
    ["figures that read two ways", "en-IE", "1,234.56", "open", ["1,250", "2.500", "7"], ["1,250", "2.500"]],
    ["figures that read two ways", "de-DE", "1.234,56", "open", ["1,250", "2.500", "7"], ["1,250", "2.500"]],
    ["as many figures in one form as in another", "en-IE", "1,234.56", "open", ["1,234.50", "45,00"], ["1,234.50", "45,00"]],
  ])("%s in a %s shop is read as %s (%s)", (_what, locale, form, by, cells, ambiguous) => {
    const choice = chooseNumberForm(cells, numberForms(numberForm(locale)));
    expect([choice.form.sample, choice.by, [...choice.ambiguous]]).toEqual([form, by, ambiguous]);
  });

  it("reads each list's figures as they were written once its form is chosen", () => {
    for (const cells of Object.values(lists)) {
      const form = chooseNumberForm(cells, numberForms(numberForm("en-IE"))).form;
      expect(cells.map((c) => readNumberCell(c, form))).toEqual([0.125, 0.045, 1.25, 2500, 12000, 1200].map((value) => ({ value })));
    }
  });
});
