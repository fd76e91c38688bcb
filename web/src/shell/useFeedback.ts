import { useCallback, useState } from "preact/hooks";

export type NoticeTone = "success" | "neutral";

export interface Feedback {
  errorText: string;
  noticeText: string;
  noticeTone: NoticeTone;
  showError: (text: string) => void;
  showNotice: (text: string, tone?: NoticeTone) => void;
  /** Empties both bars, as every new action does before it starts. */
  clear: () => void;
}

/** The shell's error bar and notice bar. */
export function useFeedback(): Feedback {
  const [errorText, setErrorText] = useState("");
  const [noticeText, setNoticeText] = useState("");
  const [noticeTone, setNoticeTone] = useState<NoticeTone>("success");
  const showError = useCallback((text: string) => setErrorText(text), []);
  const showNotice = useCallback((text: string, tone: NoticeTone = "success") => {
    setNoticeTone(tone);
    setNoticeText(text);
  }, []);
  const clear = useCallback(() => {
    setErrorText("");
    setNoticeText("");
    setNoticeTone("success");
  }, []);
  return { errorText, noticeText, noticeTone, showError, showNotice, clear };
}
