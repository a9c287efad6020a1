interface NavIconProps {
  svgPath: string;
}

export default function NavIcon({ svgPath }: NavIconProps) {
  return (
    <span className="ml-3 flex w-7 items-center justify-center">
      <img src={svgPath} alt="" className="h-6 w-6 object-contain" />
    </span>
  );
}
