// What a reader of the page sees, measured in the browser: colour contrast from the computed colours, line breaks
// inside Korean words, and element boxes.
import type { Page } from "playwright-core";

export interface Contrast {
  ratio: number;
  foreground: string;
  background: string;
  /** The element's own text (empty for an element chosen by selector that has none), its size and weight. */
  text: string;
  fontSize: number;
  fontWeight: number;
}

/**
 * Contrast ratios of text colour against the colour behind it: the first ancestor (the element included) with
 * a visible background colour, blended down to the first opaque one. `selector` measures that one element;
 * `root` every visible element under it that holds text of its own.
 */
function measureContrasts(page: Page, target: { selector?: string; root?: string }): Promise<Contrast[]> {
  return page.evaluate(({ selector, root }) => {
    const parse = (text: string): number[] => {
      const parts = text.match(/[\d.]+/g)!.map(Number);
      return [parts[0]!, parts[1]!, parts[2]!, parts.length > 3 ? parts[3]! : 1];
    };
    const over = (top: number[], under: number[]) => {
      const a = top[3]!;
      return [0, 1, 2].map((i) => top[i]! * a + under[i]! * (1 - a)).concat(1);
    };
    const luminance = (rgb: number[]) => {
      const [r, g, b] = rgb.slice(0, 3).map((v) => {
        const c = v / 255;
        return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const rgbText = (rgb: number[]) => `rgb(${rgb.slice(0, 3).map((v) => Math.round(v)).join(", ")})`;
    const measure = (element: Element) => {
      const layers: number[][] = [];
      for (let node: Element | null = element; node; node = node.parentElement) {
        const colour = parse(getComputedStyle(node).backgroundColor);
        if (colour[3]! > 0) layers.push(colour);
        if (colour[3] === 1) break;
      }
      let background = [255, 255, 255, 1];
      for (const layer of layers.reverse()) background = over(layer, background);
      const style = getComputedStyle(element);
      const foreground = over(parse(style.color), background);
      const [light, dark] = [luminance(foreground), luminance(background)].sort((x, y) => y - x);
      const own = Array.from(element.childNodes)
        .filter((child) => child.nodeType === Node.TEXT_NODE)
        .map((child) => child.textContent ?? "")
        .join("")
        .trim();
      return {
        ratio: (light! + 0.05) / (dark! + 0.05),
        foreground: rgbText(foreground),
        background: rgbText(background),
        text: own,
        fontSize: parseFloat(style.fontSize),
        fontWeight: Number(style.fontWeight),
      };
    };
    if (selector) {
      const element = document.querySelector(selector);
      if (!element) throw new Error(`no element ${selector}`);
      return [measure(element)];
    }
    return Array.from(document.querySelectorAll(`${root} *`))
      .filter((element) => element.checkVisibility() && Array.from(element.childNodes).some((c) => c.nodeType === Node.TEXT_NODE && c.textContent!.trim()))
      .map(measure);
  }, target);
}

export async function contrastOf(page: Page, selector: string): Promise<Contrast> {
  return (await measureContrasts(page, { selector }))[0]!;
}

/** Every visible text under `root` with its contrast. */
export function textContrasts(page: Page, root: string): Promise<Contrast[]> {
  return measureContrasts(page, { root });
}

/**
 * Every place under `root` where a line ends between two Hangul syllables, as "before|after" snippets. Korean
 * separates words with spaces, so a break there splits a word.
 */
export function breaksInsideKoreanWords(page: Page, root = "#root"): Promise<string[]> {
  return page.evaluate((rootSelector) => {
    const hangul = /[\uac00-\ud7a3]/;
    const found: string[] = [];
    const walker = document.createTreeWalker(document.querySelector(rootSelector)!, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    const topOf = (node: Text, index: number) => {
      range.setStart(node, index);
      range.setEnd(node, index + 1);
      const rects = range.getClientRects();
      return rects.length > 0 ? rects[0]!.top : null;
    };
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      const text = node.data;
      for (let i = 1; i < text.length; i += 1) {
        if (!hangul.test(text[i - 1]!) || !hangul.test(text[i]!)) continue;
        const before = topOf(node, i - 1);
        const after = topOf(node, i);
        if (before !== null && after !== null && after > before + 2) {
          found.push(`${text.slice(Math.max(0, i - 6), i)}|${text.slice(i, i + 6)}`);
        }
      }
    }
    return found;
  }, root);
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export function boxOf(page: Page, selector: string): Promise<Box> {
  return page.locator(selector).first().evaluate((element) => {
    const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
    return { left, top, right, bottom, width, height };
  });
}

/** The box of the element's text itself and the number of lines it takes (which the element's box hides). */
export function textLinesOf(page: Page, selector: string): Promise<{ box: Box; lines: number }> {
  return page.locator(selector).first().evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const tops = new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top)));
    const { left, top, right, bottom, width, height } = range.getBoundingClientRect();
    return { box: { left, top, right, bottom, width, height }, lines: tops.size };
  });
}
