import type { Config } from 'tailwindcss';

// Image addresses are relative to src/index.css, where the utilities are generated.
const image = (file: string) => `url('./assets/${file}')`;

export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      backgroundImage: {
        hero: image('bg-hero.png'),
        logo: image('morvane-logo.png'),
        settings_icon: image('settings_icon.svg'),
        settings_icon_hv: image('settings_icon_hv.svg'),
        minimalize_icon: image('minimalize_icon.svg'),
        minimalize_icon_hv: image('minimalize_icon_hv.svg'),
        close_icon: image('close_icon.svg'),
        close_icon_hv: image('close_icon_hv.svg'),
        settings_frame: image('settings_frame.svg'),
        settings_bg: image('settings_bg_cog.svg'),
        play_bg: 'linear-gradient(270deg, #335275, #60b6db 64%)',
        status_frame: image('status_frame.svg'),
      },
      fontFamily: {
        barlow: ['Barlow'],
      },
      keyframes: {
        'fade-in': {
          from: { opacity: '0' },
          to: { opacity: '1' },
        },
      },
      animation: {
        // Transparent at first, opaque 100 ms later over 200 ms.
        'fade-in': 'fade-in 200ms cubic-bezier(0.4, 0, 1, 1) 100ms both',
      },
    },
  },
  plugins: [],
} satisfies Config;
