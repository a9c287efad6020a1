import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import LauncherWindow from './components/LauncherWindow';

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <LauncherWindow />
    </StrictMode>,
  );
}
