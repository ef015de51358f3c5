# The process's state shared by the modules of the core.  The table is a
# capsule for the modules' own use.
table: object
