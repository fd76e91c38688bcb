import { useEffect, useState } from "preact/hooks";
import { api } from "../api";
import "../screens.css";
import { EmptyState, PageHeading, PanelHeading, SearchField } from "../components/common";
import { Icon } from "../components/icons";
import type { FastFlagDefinition, FastFlagPolicy, FastFlagValidation, T } from "../types";

// The editor counts UTF-16 units, as the text area's own limit does; the native side counts UTF-8 bytes and refuses
// a longer text itself, so nothing is checked here.
export const flagsEditorLimit = 16384;

/** The definitions whose name contains the search text, ignoring case, in the order given. */
export function filterDefinitions(definitions: FastFlagDefinition[], search: string): FastFlagDefinition[] {
  const needle = search.toLowerCase();
  return needle === "" ? definitions : definitions.filter((definition) => definition.name.toLowerCase().includes(needle));
}

export interface FastFlagsPageProps {
  t: T;
  desktop: boolean;
  run: (work: () => Promise<unknown>) => Promise<void>;
}

export function FastFlagsPage({ t, desktop, run }: FastFlagsPageProps) {
  const [policy, setPolicy] = useState<FastFlagPolicy | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [text, setText] = useState("{}");
  const [result, setResult] = useState<FastFlagValidation | null>(null);
  const [search, setSearch] = useState("");
  const [validating, setValidating] = useState(false);

  useEffect(() => {
    if (!desktop) return undefined;
    let shown = true;
    // Fetched directly: the list sets no busy state and never writes into the shell's error bar.
    api.flagDefinitions().then(
      (reply) => {
        if (shown) setPolicy(reply);
      },
      () => {
        if (shown) setLoadFailed(true);
      },
    );
    return () => {
      shown = false;
    };
  }, [desktop]);

  const validate = async () => {
    setValidating(true);
    setResult(null);
    try {
      // Sent exactly as typed: every check is the native side's.
      await run(async () => setResult(await api.validateFlags(text)));
    } finally {
      setValidating(false);
    }
  };

  const shown = policy ? filterDefinitions(policy.definitions, search) : [];

  return (
    <div class="fastflags">
      <PageHeading
        eyebrow="SUPPORTED CONFIGURATION"
        title="FastFlags"
        description={t(
          "Roblox 공식 allowlist를 기준으로 입력을 검증합니다. 이 버전은 Player 설정을 변경하지 않습니다.",
          "Validate input against Roblox\u2019s official allowlist. This version does not change Player settings.",
        )}
      />
      <div class="scope-notice">
        <Icon name="shield" size={18} />
        <div class="scope-copy">
          <strong>{t("검증 전용 · 적용 기능 비활성화", "Validation only · Applying is disabled")}</strong>
          <span>
            {t(
              "허용되지 않은 키, 잘못된 타입, 범위를 벗어난 정수를 모두 거부합니다.",
              "Unknown keys, incorrect types and out-of-range integers are rejected.",
            )}
          </span>
        </div>
        <span class="outline-badge">VALIDATOR</span>
      </div>
      {loadFailed ? (
        <p class="form-error" role="alert">
          {t("허용 목록을 불러오지 못했습니다. 진단 상태를 확인해 주세요.", "Could not load the allowlist. Check diagnostics.")}
        </p>
      ) : null}

      <div class="flags-grid">
        <section class="panel">
          <PanelHeading icon="terminal" title={t("JSON 검증", "Validate JSON")} />
          <label class="visually-hidden" for="flags-json">
            FastFlags JSON
          </label>
          <textarea
            id="flags-json"
            class="input code-editor"
            spellcheck={false}
            maxLength={flagsEditorLimit}
            disabled={validating}
            value={text}
            onInput={(event) => {
              setText(event.currentTarget.value);
              setResult(null);
            }}
          />
          <p class="muted hint-line">JSON object · boolean / integer · 16 KiB {t("이하", "maximum")}</p>
          <div class="button-row">
            <button type="button" class="button primary" aria-disabled={validating || undefined} onClick={() => void validate()}>
              <Icon name="checks" size={15} />
              {t("검증하기", "Validate")}
            </button>
            <button
              type="button"
              class="button secondary"
              disabled
              title={t("첫 스프린트에는 설정 적용 기능이 포함되지 않습니다.", "Applying configuration is outside this sprint.")}
            >
              <Icon name="lock" size={15} />
              {t("Player에 적용", "Apply to Player")}
            </button>
          </div>
          {result ? (
            <p class="status-line success" role="status" data-flags-result>
              <Icon name="check" size={15} />
              {t(
                `${result.count}개 설정의 검증을 통과했습니다. 파일은 변경되지 않았습니다.`,
                `${result.count} settings validated. No files were changed.`,
              )}
            </p>
          ) : null}
        </section>

        <section class="panel">
          <PanelHeading icon="flag" title={t("허용 목록", "Allowlist")} badge={policy ? String(policy.definitions.length) : "—"} />
          <SearchField
            label={t("허용 플래그 검색", "Search allowed flags")}
            placeholder={t("플래그 검색", "Search flags")}
            value={search}
            onInput={setSearch}
          />
          {shown.length > 0 ? (
            <ul class="flag-list">
              {shown.map((definition) => (
                <li key={definition.name} class="flag-item">
                  <code>{definition.name}</code>
                  <span class="outline-badge">{definition.valueType}</span>
                  <small>{definition.description}</small>
                </li>
              ))}
            </ul>
          ) : (
            <EmptyState
              icon="shield"
              title={t("목록을 불러올 수 없습니다", "Allowlist unavailable")}
              description={
                desktop
                  ? t("검색어를 확인하거나 진단 상태를 확인해 주세요.", "Check your search or diagnostics status.")
                  : t("데스크톱 앱에서 검증된 목록을 확인하세요.", "Open the desktop app to view the verified list.")
              }
            />
          )}
          {policy ? (
            <p class="muted revision-line">
              {t("정책 리비전", "Policy revision")}: {policy.revision}
            </p>
          ) : null}
        </section>
      </div>
    </div>
  );
}
