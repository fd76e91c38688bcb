import type { KeyViewerSettings, T } from "../types";
import { sliderRanges, type SliderField } from "./keyEditing";

const sliders: { field: SliderField; ko: string; en: string }[] = [
  { field: "scale", ko: "크기", en: "Size" },
  { field: "opacity", ko: "불투명도", en: "Opacity" },
  { field: "x", ko: "가로 위치", en: "Horizontal position" },
  { field: "y", ko: "세로 위치", en: "Vertical position" },
];

/** The key viewer's size, opacity and position, each a percentage on its own slider. */
export function KeyViewerSliders({
  t,
  keyviewer,
  onChange,
}: {
  t: T;
  keyviewer: KeyViewerSettings;
  onChange: (field: SliderField, value: number) => void;
}) {
  return (
    <div class="slider-grid">
      {sliders.map(({ field, ko, en }) => (
        <label class="slider-field" key={field}>
          <span>
            {t(ko, en)}
            <strong>{keyviewer[field]}%</strong>
          </span>
          <input
            type="range"
            aria-label={field}
            min={sliderRanges[field].min}
            max={sliderRanges[field].max}
            step={1}
            value={keyviewer[field]}
            onInput={(event) => onChange(field, Math.round(Number(event.currentTarget.value)))}
          />
        </label>
      ))}
    </div>
  );
}
