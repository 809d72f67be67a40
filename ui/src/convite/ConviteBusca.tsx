// The search field of the invitation screens' bars.
import { SearchIcon } from "../platform/ui/icons";

export function ConviteBusca({
  value,
  onChange,
  placeholder,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
}) {
  return (
    <label className="convite-search">
      <SearchIcon size={16} />
      <input
        className="input"
        type="search"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}
