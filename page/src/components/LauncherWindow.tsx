import TitleBar from './TitleBar';
import HeroHeader from './HeroHeader';
import NavBar from './NavBar';
import LauncherPanel from './LauncherPanel';
import Footer from './Footer';
import { fitWindowToPage } from '../fitWindowToPage';
import { useOnce } from '../hooks/useOnce';
import windowFrame from '../assets/window-frame.png';

export default function LauncherWindow() {
  useOnce(() => void fitWindowToPage());

  return (
    <div id="main-div" className="relative h-screen w-screen bg-[#191b28]">
      <div className="flex h-screen w-full flex-col text-center">
        <TitleBar />
        <HeroHeader />
        <NavBar />
        <LauncherPanel />
        <Footer />
      </div>
      <img
        src={windowFrame}
        alt=""
        data-testid="window-frame"
        className="pointer-events-none absolute left-0 top-0 h-full w-full object-fill"
      />
    </div>
  );
}
