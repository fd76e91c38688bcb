import { useRef } from "preact/hooks";
import { PROFILE_ID_INPUT_LIMIT, PROFILE_LABEL_LIMIT, PROFILE_LIMIT } from "../accounts";
import { PanelHeading } from "../components/common";
import { Icon } from "../components/icons";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import type { LocalProfile, T } from "../types";
import { CodePointField } from "./CodePointField";

/** The user's own labels for public account ids: the form that adds one and the list of those kept. */
export function AccountLabelsPanel({
  t,
  busy,
  profiles,
  messageId,
  labelText,
  idText,
  labelRefused,
  idRefused,
  onLabelInput,
  onIdInput,
  onSubmit,
  onRemove,
}: {
  t: T;
  busy: boolean;
  profiles: LocalProfile[];
  messageId: string;
  labelText: string;
  idText: string;
  labelRefused: boolean;
  idRefused: boolean;
  onLabelInput: (text: string) => void;
  onIdInput: (text: string) => void;
  onSubmit: (event: Event) => void;
  onRemove: (userId: string) => void;
}) {
  const panel = useRef<HTMLElement>(null);
  // A removed label's row hands the focus on to a neighbour.
  useFocusAfterRemoval(panel);
  return (
    <section class="panel accounts-labels" ref={panel}>
      <PanelHeading icon="fingerprint" title={t("로컬 계정 이름표", "Local account labels")} badge={<span class="outline-badge">LOCAL</span>} />
      <p class="panel-text">
        {t(
          "공개 프로필 ID와 구분할 이름을 저장합니다. 로그인된 계정 목록이 아니며, 실행 중인 로그에서 ID가 확인되면 위 창과 연결해 표시합니다.",
          "Save public profile IDs and labels. This is not a signed-in account list; a label is matched only when a running Player log confirms its ID.",
        )}
      </p>
      <form class="add-form" noValidate onSubmit={onSubmit}>
        <CodePointField
          id="profile-label"
          messageId={messageId}
          label={t("표시 이름", "Label")}
          limit={PROFILE_LABEL_LIMIT}
          invalid={labelRefused}
          value={labelText}
          onInput={onLabelInput}
        />
        <CodePointField
          id="profile-id"
          messageId={messageId}
          label={t("사용자 ID 또는 프로필 URL", "User ID or profile URL")}
          limit={PROFILE_ID_INPUT_LIMIT}
          placeholder="123456789"
          invalid={idRefused}
          value={idText}
          onInput={onIdInput}
        />
        <button type="submit" class="button primary add-button" aria-disabled={busy || profiles.length >= PROFILE_LIMIT || undefined}>
          <Icon name="plus" size={15} />
          {t("이름표 저장", "Save label")}
        </button>
      </form>
      {profiles.length > 0 ? (
        <ul class="profile-list">
          {profiles.map((profile) => (
            <li key={profile.userId} class="profile-row">
              <div class="profile-copy">
                <strong>{profile.label}</strong>
                <span>Roblox ID {profile.userId}</span>
              </div>
              <button
                type="button"
                class="icon-button danger"
                aria-label={`${profile.label} ${t("삭제", "remove")}`}
                aria-disabled={busy || undefined}
                onClick={() => onRemove(profile.userId)}
              >
                <Icon name="trash" size={15} />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
