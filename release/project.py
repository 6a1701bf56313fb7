"""What every file of a release says alike: the project's page, and the mark in the signed release's names.

Usage: import project; project.PROJECT_PAGE, project.SIGNED   (release/dist.py, msi.py, sbom.py)
"""
PROJECT_PAGE = "https://github.com/kolvar/kolvar"
# What the signed release's files add to their names: a name never stands
# for two different files.
SIGNED = "-signed"
