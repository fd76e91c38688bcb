import { fitToCodePoints } from "../textLimit";

/** A text field limited to `limit` characters as the settings store counts them (code points). */
export function CodePointField(props: {
  id: string;
  /** The element that explains a refusal of this field. */
  messageId: string;
  label: string;
  limit: number;
  placeholder?: string;
  invalid: boolean;
  value: string;
  onInput: (text: string) => void;
}) {
  // While an input method composes, the text is left alone; it is fitted once the composition ends.
  const take = (input: HTMLInputElement, composing: boolean) => {
    if (!composing) {
      const caret = input.selectionStart ?? input.value.length;
      const fitted = fitToCodePoints(input.value, caret, props.limit);
      if (fitted.text !== input.value) {
        input.value = fitted.text;
        input.setSelectionRange(fitted.caret, fitted.caret);
      }
    }
    props.onInput(input.value);
  };
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <input
        id={props.id}
        class="input"
        type="text"
        autocomplete="off"
        placeholder={props.placeholder}
        aria-invalid={props.invalid ? "true" : undefined}
        aria-describedby={props.invalid ? props.messageId : undefined}
        value={props.value}
        onInput={(event) => take(event.currentTarget, (event as InputEvent).isComposing)}
        onCompositionEnd={(event) => take(event.currentTarget, false)}
      />
    </label>
  );
}
