import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import { PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import { mapErrorTools } from "../errors";
import type { SkyState, T } from "../types";
import "./tools.css";

export const skyFaces = ["up", "dn", "ft", "bk", "rt", "lf"] as const;
export type SkyFaceName = (typeof skyFaces)[number];

const faceNames: Record<SkyFaceName, [string, string]> = {
  up: ["천장", "Top"],
  dn: ["바닥", "Bottom"],
  ft: ["북 · 앞면", "North · front"],
  bk: ["남 · 뒷면", "South · back"],
  rt: ["동 · 오른쪽", "East · right"],
  lf: ["서 · 왼쪽", "West · left"],
};

const initialSky: SkyState = { faces: skyFaces.map(() => null), applied: false, scope: "default_sky_only_not_all_experiences" };
const imagePrefix = "data:image/png;base64,";

/** Only a PNG data address is bound to an image element; anything else shows as an empty face. */
export function faceImage(value: unknown): string | null {
  return typeof value === "string" && value.startsWith(imagePrefix) ? value : null;
}

export function SkyboxPanel({ t, desktop }: { t: T; desktop: boolean }) {
  const [sky, setSky] = useState<SkyState>(initialSky);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const tRef = useRef(t);
  tRef.current = t;

  useEffect(() => {
    if (!desktop) return undefined;
    let shown = true;
    api.skyboxRead().then(
      (reply) => {
        if (shown) setSky(reply);
      },
      () => {
        if (shown) setMessage(tRef.current("하늘 설정을 읽지 못했습니다.", "Could not read sky settings."));
      },
    );
    return () => {
      shown = false;
    };
    // Read again whenever the interface language changes.
  }, [desktop, t]);

  const act = async (command: () => Promise<SkyState | null>, success: () => string) => {
    if (!desktop) {
      setMessage(
        t("사진 선택·적용은 데스크톱 앱에서 사용할 수 있습니다.", "Image selection and applying are available in the desktop app."),
      );
      return;
    }
    setBusy(true);
    try {
      const reply = await command();
      if (reply === null) {
        setMessage("");
      } else {
        setSky(reply);
        setMessage(success());
      }
    } catch (rejection) {
      setMessage(mapErrorTools(rejection, tRef.current));
    } finally {
      setBusy(false);
    }
  };

  const images = skyFaces.map((_, index) => faceImage(sky.faces?.[index]));
  const complete = images.every((image) => image !== null);

  return (
    <section class="tools-section sky-panel">
      <PanelHeading icon="image" title={t("하늘 배경 · 여섯 면", "Skybox · six faces")} badge={<span class="outline-badge">EXPERIMENTAL</span>} />
      <p class="warning-note sky-scope">
        {t(
          "기본 하늘 텍스처 교체입니다. 게임 제작자가 별도 하늘을 지정한 경험까지 모두 바꾸지는 못합니다.",
          "Replaces default sky textures. Experiences that define their own sky are not all affected.",
        )}
      </p>
      <p class="muted tools-description">
        {t(
          "PNG·JPEG, 파일당 8 MiB·4096×4096 이하. 사진은 512×512로 중앙에 맞춰 저장합니다. 적용·복원하려면 Roblox를 종료하세요.",
          "PNG/JPEG, up to 8 MiB and 4096×4096 per file. Images are center cropped to 512×512. Close Roblox before applying or restoring.",
        )}
      </p>
      <div class="sky-grid">
        {skyFaces.map((face, index) => {
          const name = t(...faceNames[face]);
          const image = images[index];
          return (
            <button
              key={face}
              type="button"
              class="sky-face"
              data-face={face}
              aria-disabled={busy || undefined}
              onClick={() =>
                void act(
                  () => api.skyboxPick(face),
                  () => tRef.current("사진을 로컬에 저장했습니다. 여섯 면을 모두 선택한 후 적용하세요.", "Image saved locally. Choose all six faces before applying."),
                )
              }
            >
              {image ? (
                <img src={image} alt={name} />
              ) : (
                <span class="sky-placeholder">
                  <Icon name="image" size={22} />
                </span>
              )}
              <strong>{name}</strong>
              <span class="muted">{image ? t("사진 바꾸기", "Change image") : t("사진 선택", "Choose image")}</span>
            </button>
          );
        })}
      </div>
      <div class="button-row">
        <button
          type="button"
          class="button primary"
          aria-disabled={!complete || busy || undefined}
          onClick={() =>
            void act(
              () => api.skyboxChange(false),
              () =>
                tRef.current(
                  "기본 하늘 파일을 교체했습니다. 다음 실행에서 확인하세요. 모든 게임 적용은 보장하지 않습니다.",
                  "Default sky files replaced. Check the next launch; not all experiences are affected.",
                ),
            )
          }
        >
          {t("기본 하늘에 적용", "Apply to default sky")}
        </button>
        <button
          type="button"
          class="button secondary"
          aria-disabled={sky.applied !== true || busy || undefined}
          onClick={() =>
            void act(
              () => api.skyboxChange(true),
              () => tRef.current("백업한 하늘 원본을 복원했습니다.", "Original sky textures restored."),
            )
          }
        >
          <Icon name="restore" size={15} />
          {t("원본 하늘 복원", "Restore original sky")}
        </button>
      </div>
      <p class="muted tools-description">
        {t(
          "사진은 업로드하지 않습니다. 현재 Player 버전의 원본을 백업하며, 게임 화면의 실제 적용 여부는 경험별로 달라집니다.",
          "Images are never uploaded. Original assets for the current Player version are backed up; visual results vary by experience.",
        )}
      </p>
      {message ? (
        <p class="status-line panel-message" role="status" data-sky-message>
          <Icon name="info" size={14} />
          {message}
        </p>
      ) : null}
    </section>
  );
}
