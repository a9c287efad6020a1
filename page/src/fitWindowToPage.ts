import { currentWindow } from './shell';

// Corrects the window's size to the page once at start: where the window's logical inner size
// exceeds the page, it is resized (both dimensions together). A failed query or resize ends the
// routine quietly; the window keeps its size.
export async function fitWindowToPage(): Promise<void> {
  const root = document.getElementById('root');
  if (!root) return;
  try {
    const { width: pw, height: ph } = root.getBoundingClientRect();
    console.log('width: ', pw);
    console.log('height: ', ph);
    const factor = await currentWindow.scaleFactor();
    const physical = await currentWindow.innerSize();
    const current = { width: physical.width / factor, height: physical.height / factor };
    console.log('current_size: ', current);
    const dw = current.width - pw;
    const dh = current.height - ph;
    if ((dw > 0 && pw > 0) || (dh > 0 && ph > 0)) {
      const width = current.width + dw + 5;
      const height = current.height + dh - 10;
      console.log('Zmieniam rozmiar na width: ', width, ' height: ', height);
      await currentWindow.setSize({ width, height });
    }
  } catch {
    // Nothing to show the player.
  }
}
