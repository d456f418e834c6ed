# The extension behind the qtx2matrix package; its functions are the package's, with every
# option given and the outcome returned as a report instead of raised. A path that holds a
# NUL raises ValueError.
from typing import Callable, List, Optional, Sequence, Tuple, Union

UNEXPECTED_FAILURE_MESSAGE: str
COMPLETED_MESSAGE: str
CORRUPTED_MESSAGE: str
CANCELLED_MESSAGE: str
VERSION: str

_Progress = Optional[Callable[[int, int, int, int], Optional[bool]]]

def read(source: str, background: Optional[str], constant: Optional[str], normalise: bool,
         temperature_coefficient: Optional[float], reference_temperature: Optional[float],
         threads: int, progress: _Progress) -> dict: ...
# The scan and the background are the bytes of a buffer in C order, copied first where
# the buffer is not contiguous.
def parse(data: Union[bytes, bytearray, memoryview],
          background: Union[None, bytes, bytearray, memoryview],
          constant: Optional[str], normalise: bool, temperature_coefficient: Optional[float],
          reference_temperature: Optional[float], threads: int, progress: _Progress) -> dict: ...
def convert(source: str, field_matrix: Optional[str], temperature_matrix: Optional[str],
            background: Optional[str], constant: Optional[str], normalise: bool,
            temperature_coefficient: Optional[float], reference_temperature: Optional[float],
            threads: int, npy: bool, axes: bool, formats: Sequence[str],
            progress: _Progress) -> dict: ...
# The report's JSON text is its "report" once the run has completed; a region or tolerance
# that is none raises ValueError.
def report(source: str, background: Optional[str], constant: Optional[str], normalise: bool,
           temperature_coefficient: Optional[float], reference_temperature: Optional[float],
           regions: Sequence[str], tolerances: Sequence[str], arguments: Sequence[str],
           threads: int, progress: _Progress) -> dict: ...
# The coefficient in % per K of ndfeb, smco or ferrite; None for another name.
def magnet_coefficient(material: str) -> Optional[float]: ...
# The names of the map formats this build writes, as --format takes them.
def map_formats() -> List[str]: ...
def default_matrix_paths(source: str) -> Tuple[str, str]: ...
