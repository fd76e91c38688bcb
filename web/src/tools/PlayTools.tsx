import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import { PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import { mapErrorTools } from "../errors";
import { copyToolsSettings } from "../settings";
import { keyCodeFromEventCode } from "./keyCode";
import { KeyLayout } from "../keyviewer/KeyLayout";
import { keyLabel } from "../keyviewer/keyLabel";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import type { KeyViewerSettings, Settings, T, ToolsSettings } from "../types";
import { firstFreeLetter, hasRepeatedKey, maxKeys, repeatedKeySlots, withDefaultKeys } from "./keyEditing";
import { KEY_CAPTURE_ATTRIBUTE } from "../shell/usePlaceShortcut";
import { KeyViewerSliders } from "./KeyViewerSliders";
import { OptimizationSection } from "./OptimizationSection";
import { SkyboxPanel } from "./SkyboxPanel";
import "./tools.css";

export interface PlayToolsProps {
  settings: Settings;
  onChange: (settings: Settings) => Promise<void> | void;
  desktop: boolean;
  busy: boolean;
  t: T;
}

/**
 * The panel's one message, shown where its cause is: under the key grid for what was wrong with the keys, under the
 * buttons for the optimisation.
 */
interface PanelMessage {
  text: string;
  at: "keys" | "actions";
  /** It says that some keys are in the list twice: the tiles holding them point to it. */
  repeated?: boolean;
}

const noMessage: PanelMessage = { text: "", at: "actions" };
const KEYS_MESSAGE_ID = "key-editor-message";

export function PlayTools({ settings, onChange, desktop, busy, t }: PlayToolsProps) {
  const [working, setWorking] = useState<ToolsSettings>(() => copyToolsSettings(settings.tools));
  const [capture, setCapture] = useState<number | null>(null);
  const [message, setPanelMessage] = useState<PanelMessage>(noMessage);
  const setMessage = (text: string) => setPanelMessage({ text, at: "actions" });
  const setKeysMessage = (text: string, repeated = false) => setPanelMessage({ text, at: "keys", repeated });
  // After a refused save, the keyboard focus goes to the first tile that needs another key.
  const [showRepeated, setShowRepeated] = useState(0);
  const editor = useRef<HTMLDivElement>(null);
  const [optimising, setOptimising] = useState(false);
  // What the editor last did to a key, for the status line that screen readers follow.
  const [keyNote, setKeyNote] = useState("");
  // The remove button of the last key, or the last remove button of all, hands the focus on to a neighbour.
  useFocusAfterRemoval(editor);
  // A command may take long: its follow-up save starts from the settings and working copy of that moment.
  const latest = useRef({ settings, working });
  latest.current = { settings, working };

  // Every record that replaces the shell's settings carries a fresh `tools`: the working copy starts over from it.
  // The record the panel started from is not taken again, so an edit made before the first effect ran stays.
  const seededFrom = useRef(settings.tools);
  useEffect(() => {
    if (seededFrom.current === settings.tools) return;
    seededFrom.current = settings.tools;
    setWorking(copyToolsSettings(settings.tools));
    setCapture(null);
  }, [settings.tools]);

  const editKeyviewer = (change: (keyviewer: KeyViewerSettings) => KeyViewerSettings) =>
    setWorking((current) => ({ ...current, keyviewer: change(current.keyviewer) }));
  const keys = working.keyviewer.keys;

  const onKey = (slot: number, eventCode: string) => {
    const code = keyCodeFromEventCode(eventCode);
    if (code === null) {
      setKeysMessage(t("이 키는 지원하지 않습니다.", "This key is not supported."));
      return;
    }
    editKeyviewer((keyviewer) => ({ ...keyviewer, keys: keyviewer.keys.map((old, index) => (index === slot ? code : old)) }));
    setCapture(null);
    setKeyNote(t(`키 지정 ${slot + 1}: ${keyLabel(code)}`, `Key ${slot + 1}: ${keyLabel(code)}`));
  };

  const onRemove = (slot: number) => {
    editKeyviewer((keyviewer) => ({ ...keyviewer, keys: keyviewer.keys.filter((_, index) => index !== slot) }));
    setCapture(null);
    setKeyNote("");
  };

  const addKey = () => {
    const code = firstFreeLetter(keys);
    if (code === null || keys.length >= maxKeys) return;
    editKeyviewer((keyviewer) => ({ ...keyviewer, keys: [...keyviewer.keys, code] }));
    setCapture(keys.length);
  };

  const save = async () => {
    if (hasRepeatedKey(working.keyviewer.keys)) {
      setKeysMessage(t("같은 키는 한 번만 지정해 주세요.", "Assign each key only once."), true);
      setShowRepeated((count) => count + 1);
      return;
    }
    await onChange({ ...settings, tools: copyToolsSettings(working) });
    setCapture(null);
    setPanelMessage(noMessage);
  };

  const optimise = async (restore: boolean) => {
    if (!desktop) {
      setMessage(t("데스크톱 앱에서 Roblox 설정을 변경할 수 있습니다.", "Use the desktop app to change Roblox preferences."));
      return;
    }
    setOptimising(true);
    try {
      const outcome = await api.optimizationChange(restore);
      if (outcome === "not_created_yet") {
        setMessage(t("Roblox를 한 번 실행하면 다음 실행부터 기본 최적화를 적용합니다.", "Run Roblox once; optimization will apply on the next launch."));
        return;
      }
      const { settings: current, working: copy } = latest.current;
      await onChange({ ...current, tools: { ...copyToolsSettings(copy), optimize: !restore } });
      setMessage(
        restore
          ? t("기존 그래픽·FPS 설정을 복원했습니다.", "Previous graphics and FPS values restored.")
          : t("240 FPS 상한·그래픽 품질 1을 저장했습니다. 다음 Roblox 실행에 반영됩니다.", "Saved a 240 FPS cap and graphics quality 1 for the next Roblox launch."),
      );
    } catch (rejection) {
      setMessage(mapErrorTools(rejection, t));
    } finally {
      setOptimising(false);
    }
  };

  const actionsLocked = busy || optimising;
  const repeated = repeatedKeySlots(keys);

  useLayoutEffect(() => {
    if (showRepeated === 0) return;
    editor.current?.querySelector<HTMLElement>(".key-tile.repeated")?.focus();
  }, [showRepeated]);

  const messageLine = (at: PanelMessage["at"]) =>
    message.text && message.at === at ? (
      <p class="status-line panel-message" role="status" id={at === "keys" ? KEYS_MESSAGE_ID : undefined} data-tools-message>
        <Icon name="info" size={14} />
        {message.text}
      </p>
    ) : null;

  return (
    <section class="panel play-tools">
      <div class="tools-section">
        <PanelHeading icon="keyboard" title={t("키뷰어", "Key viewer")} badge={<span class="outline-badge">ROBLOX ONLY</span>} />
        <p class="muted tools-description">
          {t(
            "사진처럼 키를 표시하는 투명한 별도 창입니다. Roblox가 활성화된 동안만 입력을 표시하며 클릭은 게임으로 통과합니다.",
            "A transparent separate window displays keys like the reference. It reads selected keys only while Roblox is foreground and passes clicks to the game.",
          )}
        </p>
        <label class="checkbox-row">
          <input
            type="checkbox"
            checked={working.keyviewer.enabled}
            onChange={(event) => {
              const enabled = event.currentTarget.checked;
              editKeyviewer((keyviewer) => ({ ...keyviewer, enabled }));
            }}
          />
          <span>
            <strong>{t("키뷰어 사용", "Enable key viewer")}</strong>
            <span class="muted">
              {t("선택한 키의 현재 눌림 상태만 사용하며 입력 기록은 저장하지 않습니다.", "Only current states of selected keys are used; input history is never saved.")}
            </span>
          </span>
        </label>
        <div class="key-editor" ref={editor} {...{ [KEY_CAPTURE_ATTRIBUTE]: "" }}>
          <KeyLayout
            settings={working.keyviewer}
            capture={capture}
            onCapture={setCapture}
            onKey={onKey}
            onRemove={onRemove}
            repeated={repeated}
            repeatedNote={message.repeated ? KEYS_MESSAGE_ID : undefined}
          />
        </div>
        <p class="visually-hidden" role="status" data-key-capture-status>
          {capture !== null
            ? t(
                `키 지정 ${capture + 1}: 지정할 키를 누르세요. Tab과 Esc도 키로 지정됩니다.`,
                `Key ${capture + 1}: press the key to assign. Tab and Esc are assigned too.`,
              )
            : keyNote}
        </p>
        {messageLine("keys")}
        <p class="muted tools-description">
          {t("위 키를 클릭한 뒤 원하는 키를 누르세요. 변경한 설정은 저장 버튼으로 적용합니다.", "Click a key above, then press the desired key. Apply your changes with Save.")}
        </p>
        <div class="button-row">
          <button type="button" class="button secondary" aria-disabled={keys.length >= maxKeys || undefined} onClick={addKey}>
            <Icon name="plus" size={15} />
            {t("키 추가", "Add key")}
          </button>
          <button
            type="button"
            class="button secondary"
            onClick={() => {
              editKeyviewer(withDefaultKeys);
              setCapture(null);
              setKeyNote("");
            }}
          >
            <Icon name="restore" size={15} />
            {t("기본 키", "Default keys")}
          </button>
          <label class="checkbox-row">
            <input
              type="checkbox"
              checked={working.keyviewer.mouse}
              onChange={(event) => {
                const mouse = event.currentTarget.checked;
                editKeyviewer((keyviewer) => ({ ...keyviewer, mouse }));
              }}
            />
            <span>{t("마우스 버튼 표시", "Show mouse buttons")}</span>
          </label>
        </div>
        <KeyViewerSliders
          t={t}
          keyviewer={working.keyviewer}
          onChange={(field, value) => editKeyviewer((keyviewer) => ({ ...keyviewer, [field]: value }))}
        />
        <p class="muted tools-description">
          {t(
            "창 모드·테두리 없는 전체 화면에서 사용하세요. 독점 전체 화면이나 보안 데스크톱에서는 표시되지 않을 수 있습니다.",
            "Use windowed or borderless fullscreen. Exclusive fullscreen or secure desktops may not display it.",
          )}
        </p>
      </div>

      <OptimizationSection
        t={t}
        optimize={working.optimize}
        actionsLocked={actionsLocked}
        message={messageLine("actions")}
        onOptimizeChange={(optimize) => setWorking((current) => ({ ...current, optimize }))}
        onOptimise={(restore) => void optimise(restore)}
        onSave={() => void save()}
      />

      <SkyboxPanel t={t} desktop={desktop} />
    </section>
  );
}
