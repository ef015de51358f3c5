"""The stand-ins of the outside modules (collection/): their own behaviour,
where the core relies on it."""
