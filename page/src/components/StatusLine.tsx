interface StatusLineProps {
  state: string;
}

export default function StatusLine({ state }: StatusLineProps) {
  return (
    <div
      data-testid="status-line"
      className="absolute left-1/2 top-16 z-10 h-8 w-[400px] -translate-x-1/2 text-center"
    >
      <p className="mt-1 font-serif text-xs font-light uppercase italic text-[#BDA68C]">{state}</p>
    </div>
  );
}
