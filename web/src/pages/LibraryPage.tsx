import { useRef, useState } from "preact/hooks";
import { EmptyState, PageHeading, PanelHeading, SearchField } from "../components/common";
import { Icon } from "../components/icons";
import { useFocusAfterRemoval } from "../components/useFocusAfterRemoval";
import { titleWhileClipped } from "../components/clippedText";
import { parsePlaceInput } from "../place";
import type { Game, T } from "../types";
import "./library.css";

export const GAME_NAME_LIMIT = 80;
const FORM_ERROR_ID = "game-form-error";

export interface LibraryPageProps {
  t: T;
  games: Game[];
  busy: boolean;
  onSave: (game: Game) => void;
  onRemove: (placeId: string) => void;
  onLaunch: (placeId: string) => void;
}

/** The games that pass the favourites switch and contain the search text in their name or place id. */
export function filterGames(games: Game[], search: string, favoritesOnly: boolean): Game[] {
  const needle = search.toLowerCase();
  return games.filter(
    (game) => (!favoritesOnly || game.favorite) && `${game.name} ${game.placeId}`.toLowerCase().includes(needle),
  );
}

export function LibraryPage({ t, games, busy, onSave, onRemove, onLaunch }: LibraryPageProps) {
  const [placeText, setPlaceText] = useState("");
  const [nameText, setNameText] = useState("");
  const [search, setSearch] = useState("");
  const [favoritesOnly, setFavoritesOnly] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const page = useRef<HTMLDivElement>(null);
  // A removed card (or one that the favourites switch now hides) hands the focus on to its neighbour.
  useFocusAfterRemoval(page);

  const submit = (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const placeId = parsePlaceInput(placeText);
    const name = nameText.trim();
    if (placeId === undefined || name.length === 0 || name.length > GAME_NAME_LIMIT) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    onSave({ placeId, name, favorite: true });
  };

  const shown = filterGames(games, search, favoritesOnly);

  return (
    <div class="library" ref={page}>
      <PageHeading
        eyebrow="CURATED BY YOU"
        title={t("내 라이브러리", "Your library")}
        description={t(
          "자주 찾는 경험을 이 기기에 보관하세요. Roblox 계정의 즐겨찾기와는 별개입니다.",
          "Keep your experiences on this device. This is separate from Roblox account favorites.",
        )}
      />

      <section class="panel add-panel">
        <PanelHeading icon="plus" title={t("게임 추가", "Add a game")} badge={<span class="outline-badge">LOCAL</span>} />
        <form class="add-form" noValidate onSubmit={submit}>
          <label class="field">
            <span class="field-label">{t("게임 URL 또는 Place ID", "Game URL or Place ID")}</span>
            <input
              id="game-id"
              class="input"
              type="text"
              placeholder="123456789"
              autocomplete="off"
              aria-invalid={invalid ? "true" : undefined}
              aria-describedby={invalid ? FORM_ERROR_ID : undefined}
              value={placeText}
              onInput={(event) => setPlaceText(event.currentTarget.value)}
            />
          </label>
          <label class="field">
            <span class="field-label">{t("표시 이름", "Display name")}</span>
            <input
              id="game-name"
              class="input"
              type="text"
              placeholder={t("나만의 게임 이름", "Your game name")}
              maxLength={GAME_NAME_LIMIT}
              aria-invalid={invalid ? "true" : undefined}
              aria-describedby={invalid ? FORM_ERROR_ID : undefined}
              value={nameText}
              onInput={(event) => setNameText(event.currentTarget.value)}
            />
          </label>
          <button type="submit" class="button primary add-button" aria-disabled={busy || undefined}>
            <Icon name="plus" size={15} />
            {t("저장", "Save")}
          </button>
        </form>
        {invalid ? (
          <p class="form-error" id={FORM_ERROR_ID} role="alert">
            {t("유효한 게임 ID와 80자 이내의 이름을 입력해 주세요.", "Enter a valid game ID and a name of 1–80 characters.")}
          </p>
        ) : null}
      </section>

      <div class="toolbar">
        <SearchField
          label={t("라이브러리 검색", "Search library")}
          placeholder={t("라이브러리 검색", "Search your library")}
          value={search}
          onInput={setSearch}
        />
        <button
          type="button"
          class={`button secondary toggle${favoritesOnly ? " on" : ""}`}
          aria-pressed={favoritesOnly ? "true" : "false"}
          onClick={() => setFavoritesOnly(!favoritesOnly)}
        >
          <Icon name="star" size={15} />
          {t("즐겨찾기", "Favorites")}
        </button>
        <span class="game-count">
          {shown.length} {t("개 경험", "experiences")}
        </span>
      </div>

      {shown.length > 0 ? (
        <ul class="game-grid">
          {shown.map((game) => (
            <li key={game.placeId} class="game-card">
              <div class="game-art" aria-hidden="true">
                <Icon name="gamepad" size={40} />
                <span class="game-place">PLACE {game.placeId}</span>
              </div>
              <div class="game-body">
                <h3 onMouseEnter={titleWhileClipped}>{game.name}</h3>
                <p>{t("로컬에 저장된 경험", "Locally saved experience")}</p>
                <div class="game-actions">
                  <button
                    type="button"
                    class="button primary compact"
                    aria-label={t(`${game.name} 플레이`, `Play ${game.name}`)}
                    aria-disabled={busy || undefined}
                    onClick={() => onLaunch(game.placeId)}
                  >
                    <Icon name="play" size={13} />
                    {t("플레이", "Play")}
                  </button>
                  <button
                    type="button"
                    class={`icon-button star${game.favorite ? " filled" : ""}`}
                    aria-label={`${game.name} ${t("즐겨찾기 전환", "toggle favorite")}`}
                    aria-pressed={game.favorite ? "true" : "false"}
                    aria-disabled={busy || undefined}
                    onClick={() => onSave({ placeId: game.placeId, name: game.name, favorite: !game.favorite })}
                  >
                    <Icon name="star" size={16} />
                  </button>
                  <button
                    type="button"
                    class="icon-button danger"
                    aria-label={`${game.name} ${t("삭제", "remove")}`}
                    aria-disabled={busy || undefined}
                    onClick={() => onRemove(game.placeId)}
                  >
                    <Icon name="trash" size={16} />
                  </button>
                </div>
              </div>
            </li>
          ))}
        </ul>
      ) : (
        <div class="panel">
          <EmptyState
            icon="folder"
            title={
              search !== "" || favoritesOnly
                ? t("일치하는 게임이 없습니다", "No matching games")
                : t("좋아하는 경험을 한곳에", "A place for your favorite experiences")
            }
            description={t("게임 URL과 이름을 추가하면 여기에 표시됩니다.", "Add a game URL and name to get started.")}
          />
        </div>
      )}
    </div>
  );
}
